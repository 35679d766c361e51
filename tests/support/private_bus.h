#pragma once
// A D-Bus daemon of the test's own: it allows every name and message and starts no service on
// demand. It ends (and is reaped) with the object, and with a test process that crashed.

#include <string>
#include <sys/types.h>

namespace test_support {

class PrivateBus {
public:
    // address stays empty when the daemon gave none within 10 s.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address;

private:
    std::string configFolder;
    pid_t pid = -1;
};

} // namespace test_support
