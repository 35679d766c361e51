// The MENU button's commands that open the other windows. The windows and what they do are
// not the main window's: the program's wiring hands the commands in, and each runs through
// the error report like any other command.

#include "gui/shell/application.h"
#include "gui/main_window/form1.h"

namespace {

void run(const std::function<void()>& command) {
    if (command)
        runReported(command);
}

} // namespace

void TForm1::Options1Click() {
    run(OptionsCommand);
}

void TForm1::Help1Click() {
    run(HelpCommand);
}

void TForm1::About1Click() {
    run(AboutCommand);
}
