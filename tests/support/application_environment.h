#pragma once
// The one application object of a test program: made before its first test (gtest's global
// environment) and destroyed after its last. App is QCoreApplication, QApplication or the
// program's own TApplication; prepare runs just before it is made and setUp just after.

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace test_support {

template <class App> class ApplicationEnvironment : public ::testing::Environment {
public:
    ApplicationEnvironment(std::function<void()> prepare, std::function<void(App&)> setUp)
        : prepare(std::move(prepare)), setUp(std::move(setUp)) {}
    void SetUp() override {
        if (prepare)
            prepare();
        app = std::make_unique<App>(argc, argv);
        if (setUp)
            setUp(*app);
    }
    void TearDown() override { app.reset(); }

private:
    int argc = 1; // the application keeps a reference to it
    char name[16] = "kestrune_test";
    char* argv[2] = {name, nullptr};
    std::function<void()> prepare;
    std::function<void(App&)> setUp;
    std::unique_ptr<App> app;
};

// At namespace scope: const auto* const environment = addApplicationEnvironment<QApplication>();
template <class App>
::testing::Environment* addApplicationEnvironment(std::function<void(App&)> setUp = {},
                                                  std::function<void()> prepare = {}) {
    return ::testing::AddGlobalTestEnvironment(
        new ApplicationEnvironment<App>(std::move(prepare), std::move(setUp)));
}

} // namespace test_support
