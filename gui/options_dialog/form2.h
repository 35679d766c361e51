#pragma once
// TForm2: the Options dialog.

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TOpciones;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    TOpciones* Options = nullptr; // the program's options; set by the main window

    void FormActivate();
    void Button1Click();      // Ok
    void Button2Click();      // Cancel
    void BitBtn1Click();      // choose the song folder
    void BitBtn2Click();      // choose the skin picture
    void enableAllControls(); // start-up, once the library has been built

    // The modal showing: the main window waits, the tray icon goes on answering.
    int exec() override;

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QToolButton* BitBtn2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr; // "Level loudness": a row below the others
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override; // Enter and Escape press no button
};

// The chosen folder with a trailing "/", or "" when the user cancels. The chooser opens at
// StartFolder when that names an existing folder, otherwise in the home folder. It is owned
// by no window of the program, so the dialog that asks stays usable while it is open.
std::string BrowseForFolder(const std::string& Title, int Flags,
                            const std::string& StartFolder = {});
