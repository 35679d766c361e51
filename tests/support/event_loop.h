#pragma once
// Running the test's event loop (of its one application object) while waiting: until a
// condition holds, within a limit, or for a given time.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

namespace test_support {

// Runs the event loop until done() holds or `milliseconds` have passed; true when done() held.
// done() is not asked again once it held (it may take what it saw).
inline bool runUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Runs the event loop for `milliseconds` (for what must not happen in that time).
inline void runFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace test_support
