/*
 * Signal handlers here do only async-signal-safe work: each writes the signal's number as one byte
 * into a pipe held in file-level variables, because a plain handler has no object to reach. The
 * constructor fills those variables, installs the handlers and watches the read end, so that
 * drain() later passes each number to OnSignal from the event loop. restore() undoes all of it,
 * both for the destructor and for a constructor that fails halfway.
 */
#include "player/platform/signal_pipe.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kestrune::platform {

namespace {

int pipeFds[2] = {-1, -1};
// Indexed by signal number, so usable slots are 1 to 64; the constructor refuses numbers outside
// that range.
std::array<struct sigaction, 65> previous{};
// Set by endWithin; the first signal arms the alarm.
volatile sig_atomic_t secondsToEnd = 0;
volatile sig_atomic_t alarmArmed = 0;

void onAlarm(int) {
    static const char text[] = "kestrune: did not end within its time after a signal to end; "
                               "ending now\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

void onSignal(int number) {
    const int saved = errno;
    // Only the first signal starts the countdown: with endWithin(5), signals at 0 s and 3 s still
    // end the process at 5 s.
    if (secondsToEnd > 0 && !alarmArmed) {
        alarmArmed = 1;
        ::alarm(static_cast<unsigned>(secondsToEnd));
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: a signal is already waiting to be read.
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    // The handler may interrupt code that is about to read errno, so write() and alarm() must
    // leave no trace in it.
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> numbers, QObject* parent)
    : QObject(parent), signalNumbers(numbers) {
    if (pipeFds[0] >= 0)
        throw std::system_error(EBUSY, std::generic_category(), "signal pipe");
    // Non-blocking at both ends: a full pipe cannot hang the handler, and drain() gets an error
    // instead of waiting once the pipe is empty.
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    for (size_t i = 0; i < signalNumbers.size(); ++i) {
        const int number = signalNumbers[i];
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (number <= 0 || number >= static_cast<int>(previous.size()) ||
            ::sigaction(number, &action, &previous[static_cast<size_t>(number)]) != 0) {
            signalNumbers.resize(i); // undo only what was installed
            restore();
            throw std::system_error(EINVAL, std::generic_category(), "signal handler");
        }
    }
    notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

SignalPipe::~SignalPipe() {
    restore();
}

void SignalPipe::endWithin(unsigned seconds) {
    // If the handler cannot be installed, secondsToEnd stays unchanged, so no alarm is armed on
    // its account.
    if (!alarmInstalled) {
        struct sigaction action {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGALRM, &action, &previous[SIGALRM]) != 0)
            return;
        alarmInstalled = true;
    }
    secondsToEnd = static_cast<sig_atomic_t>(seconds);
}

void SignalPipe::restore() {
    if (alarmInstalled) {
        ::alarm(0);
        secondsToEnd = 0;
        alarmArmed = 0;
        ::sigaction(SIGALRM, &previous[SIGALRM], nullptr);
        alarmInstalled = false;
    }
    // The old handlers return before the pipe closes, so that onSignal is not left installed with
    // a closed descriptor.
    for (int number : signalNumbers)
        if (number > 0 && number < static_cast<int>(previous.size()))
            ::sigaction(number, &previous[static_cast<size_t>(number)], nullptr);
    notifier.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SignalPipe::drain() {
    unsigned char bytes[16];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (OnSignal)
                OnSignal(bytes[i]);
    }
}

} // namespace kestrune::platform
