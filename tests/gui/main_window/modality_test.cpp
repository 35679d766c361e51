// The program's modal windows (Options, About, Readme, message boxes, the file choosers)
// block the main window and each other, never the tray icon's window: clicks are sent the way
// the window system sends them, while each one's own loop runs.

#include "gui/about_readme/form3.h"
#include "gui/shell/commands.h"
#include "gui/about_readme/form4.h"
#include "player/core/player_controller.h"
#include "gui/options_dialog/form2.h"
#include "support/application_environment.h"
#include "support/files_and_commands.h"
#include "gui/shell/application.h"
#include "gui/main_window/controls.h"
#include "gui/main_window/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

const auto* const qtApplication = test_support::addApplicationEnvironment<TApplication>();

// Counts the clicks that reach a button.
struct Clicks {
    explicit Clicks(QAbstractButton* button) : button(button) {
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++count; });
    }
    // A click of the mouse on the button's window, as the window system delivers it (through
    // the application's check of modal windows); true when it reached the button.
    bool click() {
        const int before = count;
        QWidget* window = button->window();
        const QPoint at = button->mapTo(window, button->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        return count > before;
    }
    QAbstractButton* button;
    int count = 0;
};

// Runs inside() once the modal loop that open() starts is running.
void whileOpen(const std::function<void()>& open, std::function<void()> inside) {
    QTimer::singleShot(0, std::move(inside));
    open();
}

// The window on top of the modal stack, closed.
void closeTopModal() {
    QWidget* top = QApplication::activeModalWidget();
    ASSERT_NE(top, nullptr);
    if (auto* dialog = qobject_cast<QDialog*>(top))
        dialog->reject();
    else
        top->close();
}

class Modality : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        appFolder = folder.path().toStdString() + "/";
        test_support::writeFile(appFolder + "Readme.txt", "read me\n");
        form1 = std::make_unique<TForm1>(controller, commands);
        form2 = std::make_unique<TForm2>();
        form3 = std::make_unique<TForm3>();
        form4 = std::make_unique<TForm4>(appFolder);
        // The main window shown from the tray; a button of it, and a window of the program
        // that stands for the tray icon's (which has no parent and no owner).
        form1->show();
        mainWindow = std::make_unique<Clicks>(form1->SpeedButton7);
        trayWindow.setWindowTitle("tray");
        trayWindow.show();
        tray = std::make_unique<Clicks>(&trayWindow);
    }
    void TearDown() override {
        trayWindow.hide();
        form4.reset();
        form3.reset();
        form2.reset();
        form1.reset();
    }

    // What got through while a modal window was open.
    struct Reached {
        bool tray = false;
        bool mainWindow = false;
    };
    Reached probe() { return {tray->click(), mainWindow->click()}; }

    QTemporaryDir folder;
    std::string appFolder;
    PlayerController controller;
    CommandDispatcher commands{controller};
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    QPushButton trayWindow;
    std::unique_ptr<Clicks> mainWindow;
    std::unique_ptr<Clicks> tray;
};

TEST_F(Modality, EachModalWindowBlocksTheMainWindowButNotTheTray) {
    const struct {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"Options", [&] { form2->exec(); }},
        {"About", [&] { form3->exec(); }},
        {"Readme", [&] { form4->exec(); }},
        {"message box",
         [] { showMessageBox(nullptr, QMessageBox::Critical, "Error", "Cannot play a.mp3."); }},
        {"Open File", [&] { chooseOpenFile(form1.get(), "/", "*.* (*)"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reached reached;
        bool modal = false;
        whileOpen(c.open, [&] {
            modal = QApplication::activeModalWidget() != nullptr;
            reached = probe();
            closeTopModal();
        });
        EXPECT_TRUE(modal);
        EXPECT_TRUE(reached.tray) << "the tray's window was blocked";
        EXPECT_FALSE(reached.mainWindow) << "the main window took input";
        // Afterwards everything answers again.
        EXPECT_TRUE(mainWindow->click());
        EXPECT_TRUE(tray->click());
    }
    // Each dialog is a window of its own again, owned by nobody.
    for (QWidget* dialog : std::initializer_list<QWidget*>{form2.get(), form3.get(), form4.get()})
        EXPECT_EQ(dialog->parentWidget(), nullptr);
}

// A message box over the Options dialog blocks the dialog too; the folder chooser, owned by
// no window, leaves the dialog usable (as it leaves the tray).
TEST_F(Modality, OverTheOptionsDialog) {
    Clicks options(form2->CheckBox1);
    bool dialogUnderBox = true, trayUnderBox = false;
    bool dialogUnderChooser = false, trayUnderChooser = false, mainUnderChooser = true;
    whileOpen([&] { form2->exec(); },
              [&] {
                  whileOpen(
                      [&] {
                          showMessageBox(nullptr, QMessageBox::Critical, "Error",
                                         "Unable to write to /x/options.ini.");
                      },
                      [&] {
                          dialogUnderBox = options.click();
                          trayUnderBox = tray->click();
                          closeTopModal();
                      });
                  whileOpen([&] { form2->BitBtn1->click(); },
                            [&] {
                                QWidget* top = QApplication::activeModalWidget();
                                EXPECT_NE(qobject_cast<QFileDialog*>(top), nullptr);
                                dialogUnderChooser = options.click();
                                trayUnderChooser = tray->click();
                                mainUnderChooser = mainWindow->click();
                                closeTopModal();
                            });
                  closeTopModal();
              });
    EXPECT_FALSE(dialogUnderBox);
    EXPECT_TRUE(trayUnderBox);
    EXPECT_TRUE(dialogUnderChooser);
    EXPECT_TRUE(trayUnderChooser);
    EXPECT_FALSE(mainUnderChooser); // still blocked by the Options dialog
}

} // namespace

// The main window shown from the tray while a box is open, never shown before (a song handed
// over at start fails before anyone opened the window): it is blocked as well.
TEST(ModalityFromStart, AMainWindowShownLaterIsBlockedToo) {
    PlayerController controller;
    CommandDispatcher commands{controller};
    TForm1 form1{controller, commands};
    Clicks mainWindow(form1.SpeedButton7);
    QPushButton trayWindow("tray");
    trayWindow.show();
    Clicks tray(&trayWindow);
    bool mainReached = true, trayReached = false;
    whileOpen([] { showMessageBox(nullptr, QMessageBox::Critical, "Error", "Cannot play a.mp3."); },
              [&] {
                  form1.show();
                  mainReached = mainWindow.click();
                  trayReached = tray.click();
                  closeTopModal();
              });
    EXPECT_FALSE(mainReached);
    EXPECT_TRUE(trayReached);
    EXPECT_TRUE(mainWindow.click());
}
