#pragma once
// What the main window's widget tests share: the application object, and a TForm1 over a
// controller whose engine is the fake one, in a temporary program folder.

#include "player/core/player_controller.h"
#include "support/application_environment.h"
#include "tests/support/fake_engine.h"
#include "gui/main_window/form1.h"
#include "gui/shell/commands.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kestrune_test {

// The application object of every test of the executable: made before the first test and
// destroyed after the last, while Qt's own globals still exist.
inline ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<QApplication>();

// A controller on the fake engine (its options file in a temporary folder), the command
// dispatcher over it, and the main window as its view, the window set up without a skin.
class WindowOnFakeEngine {
public:
    WindowOnFakeEngine() {
        PlayerControllerSetup setup;
        setup.appFolder = QFile::encodeName(dir.path()).toStdString() + "/";
        setup.engineFactory = fakeEngineFactory(engine);
        controller = std::make_unique<PlayerController>(std::move(setup));
        controller->Create();
        commands = std::make_unique<CommandDispatcher>(*controller);
        form = std::make_unique<TForm1>(*controller, *commands);
        form->setUpWindow("");
        engine->calls.clear();
    }
    ~WindowOnFakeEngine() {
        form.reset();
        commands.reset();
        controller.reset();
    }

    // The engine reports its output level, as it does at start and after every change.
    void reportVolume(int level) {
        kestrune::engine::Notification n;
        n.kind = kestrune::engine::Notification::Kind::OutputPcmLevel;
        n.pcmLevel = static_cast<uint8_t>(level);
        controller->audioPlayer()->handleNotification(n);
    }

    QTemporaryDir dir;
    std::shared_ptr<EngineRecord> engine = std::make_shared<EngineRecord>();
    std::unique_ptr<PlayerController> controller;
    std::unique_ptr<CommandDispatcher> commands;
    std::unique_ptr<TForm1> form;
};

} // namespace kestrune_test
