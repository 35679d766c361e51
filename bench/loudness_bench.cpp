// loudness_bench measure FILE...
//   Measures each song as the background measure does, unpaced, on the calling thread, and
//   prints one line per file ("NAME audio_s cpu_s") and the totals: songs per second and
//   times real time, by the thread's CPU time. Pin it to one core (taskset) for a figure of
//   one core.
// loudness_bench store OUT FILE...
//   Writes a loudness file OUT that holds a measure for every FILE as it is on disk (a folder
//   measured before), for timing a start that reads one.

#include "player/library/loudness_measure.h"
#include "player/library/loudness_store.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0) {
        double audio = 0, cpu = 0;
        int songs = 0;
        for (int i = 2; i < argc; ++i) {
            const double before = threadCpuSeconds();
            const auto m = measureSong(argv[i], {});
            const double spent = threadCpuSeconds() - before;
            if (!m || m->entry.kind != LoudnessEntry::Kind::Measured) {
                std::fprintf(stderr, "loudness_bench: %s could not be measured\n", argv[i]);
                return 1;
            }
            std::printf("%s %.2f %.4f gain %.2f peak %.3f\n", argv[i], m->audioSeconds, spent,
                        m->entry.gainDb, m->entry.peak);
            audio += m->audioSeconds;
            cpu += spent;
            ++songs;
        }
        std::printf("total: %d songs, %.1f s of audio, %.3f s CPU: %.2f songs/s, %.1f x real "
                    "time\n",
                    songs, audio, cpu, songs / cpu, audio / cpu);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "store") == 0) {
        LoudnessStore store(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const auto identity = songFileIdentity(argv[i]);
            if (!identity)
                continue;
            store.put(argv[i], {identity->first, identity->second, LoudnessEntry::Kind::Measured,
                                -6.0f, 0.5f});
        }
        std::printf("%zu songs\n", store.size());
        return store.save() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: loudness_bench measure FILE... | store OUT FILE...\n");
    return 2;
}
