#include "aux_windows/form3.h"
#include "aux_windows/form4.h"
#include "window/form1.h"

// Both windows are made once at start-up; the menu shows them modally and does not use
// their result.
void TForm1::Help1Click() {
    if (Form4 != nullptr) {
        Form4->exec();
    }
}

void TForm1::About1Click() {
    if (Form3 != nullptr) {
        Form3->exec();
    }
}
