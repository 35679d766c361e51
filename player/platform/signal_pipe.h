#pragma once
// Turns POSIX signals into calls on the thread that owns the object (the UI thread), through
// a self-pipe: the handler only writes the signal's number into a pipe, and a socket
// notifier reads it in the event loop. One instance per process.

#include <QObject>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace kestrune::platform {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; throws std::system_error when the pipe or a handler cannot be
    // made, or when another SignalPipe exists.
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override; // restores the handlers that were there before

    std::function<void(int signalNumber)> OnSignal;

    // From now on the first signal also gives the process seconds to end by itself: past
    // them (an event loop that no longer runs, a thread that never answers) the handler of
    // SIGALRM says so on stderr and ends the process with status 1.
    void endWithin(unsigned seconds);

private:
    void drain();
    void restore();
    std::vector<int> signalNumbers;
    bool alarmInstalled = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace kestrune::platform
