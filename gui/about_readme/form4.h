#pragma once
// TForm4: the Readme window, showing the Readme.txt of the program's folder.

#include "player/own_files/readme_file.h"

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

// Readme.txt's bytes, read before the window is made.
struct ReadmeText {
    std::string bytes;
};

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // Builds the window, then runs FormCreate. A Readme.txt that cannot be read goes to the
    // application's error report and leaves the text box empty; the window exists all the
    // same, so the constructor does not throw for it.
    explicit TForm4(const std::string& appFolder, QWidget* parent = nullptr);
    // Builds the window showing text (no file is read, nothing is reported).
    explicit TForm4(const ReadmeText& text, QWidget* parent = nullptr);
    // Colours the text box and loads appFolder + "Readme.txt" into it. Throws
    // std::runtime_error("Cannot open file <path>") when the file cannot be read.
    void FormCreate(const std::string& appFolder);
    void Button1Click();

    // The modal showing: the main window waits, the tray icon goes on answering.
    int exec() override;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void colourMemo();
    void showText(const std::string& bytes);
};
