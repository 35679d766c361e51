#pragma once
// TForm3: the About window. Its links open in the desktop's default programs.

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    void StaticText3Click(); // e-mail
    void StaticText4Click(); // home page
    void StaticText5Click(); // updates
    void StaticText6Click(); // audio library
    void Button1Click();

    // The modal showing: the main window waits, the tray icon goes on answering.
    int exec() override;

    // Hands an address to the desktop; QDesktopServices::openUrl unless a test replaces it.
    // Its answer is not used: a link that cannot be opened gets no message.
    std::function<void(const QUrl&)> OpenUrl;

    QLabel* Label1 = nullptr;      // name and version
    QLabel* Label2 = nullptr;      // "Author:"
    QLabel* Label3 = nullptr;      // the audio library line
    QLabel* Label4 = nullptr;      // "Updates:"
    QLabel* Image1 = nullptr;      // the program's icon
    QLabel* StaticText2 = nullptr; // the author
    QLabel* StaticText3 = nullptr;
    QLabel* StaticText4 = nullptr;
    QLabel* StaticText5 = nullptr;
    QLabel* StaticText6 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openLink(const QString& address);
};
