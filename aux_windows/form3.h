/*
 * Declares a dialog that exposes four labels and a button as public pointers, null until something
 * assigns them, with one plain click method for each.
 */
#pragma once
// TForm3: the About window.

#include <QDialog>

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

    QLabel* StaticText3 = nullptr;
    QLabel* StaticText4 = nullptr;
    QLabel* StaticText5 = nullptr;
    QLabel* StaticText6 = nullptr;
    QPushButton* Button1 = nullptr;
};
