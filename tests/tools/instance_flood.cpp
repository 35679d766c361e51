// instance_flood COUNT INTERVAL_MS PREFIX: hands COUNT files ("PREFIX<n>.mp3", n from 1) to the
// running instance through the single-instance channel, one every INTERVAL_MS milliseconds,
// as a peer of the same user would. Prints "delivered D failed F" and exits 0 when all were
// delivered, 1 otherwise.

#include "player/platform/instance_channel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: instance_flood COUNT INTERVAL_MS PREFIX\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const auto interval = std::chrono::milliseconds(std::atoi(argv[2]));
    const std::string prefix = argv[3];
    namespace channel = kestrune::platform;
    const std::string folder = channel::instanceFolder("Kestrune");
    if (folder.empty()) {
        std::fprintf(stderr, "instance_flood: no channel folder\n");
        return 2;
    }
    const std::string socketPath = folder + "/Kestrune.socket";
    int delivered = 0;
    int failed = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i <= count; ++i) {
        const auto result = channel::sendToRunningInstance(
            socketPath, prefix + std::to_string(i) + ".mp3", std::chrono::seconds(5));
        ++(result == channel::SendResult::Delivered ? delivered : failed);
        next += interval;
        std::this_thread::sleep_until(next);
    }
    std::printf("delivered %d failed %d\n", delivered, failed);
    return failed == 0 ? 0 : 1;
}
