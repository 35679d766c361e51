#pragma once
// TForm4: the Readme window.

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // Reads AppFolder + "Readme.txt"; a failure is thrown after the window is complete.
    explicit TForm4(const std::string& appFolder, QWidget* parent = nullptr);
    void FormCreate(const std::string& appFolder);
    void Button1Click();

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
};
