// loudness_bench measure FILE...
//   Measures each song as the background measure does, unpaced, on the calling thread, and
//   prints one line per file ("NAME audio_s cpu_s") and the totals: songs per second and
//   times real time, by the thread's CPU time. Pin it to one core (taskset) for a figure of
//   one core.
// loudness_bench background SECONDS FILE...
//   Runs the background measure as the player does (its own pace) over the files for SECONDS
//   and prints the share of one core the process spent, and the songs measured.
// loudness_bench store OUT FILE...
//   Writes a loudness file OUT that holds a measure for every FILE as it is on disk (a folder
//   measured before), for timing a start that reads one. Each measure is 0 dB at full scale:
//   the sound stays as it is, so that a first sound is found at the same sample.
// loudness_bench load FILE [SONG]
//   Reads the loudness file FILE five times, as a start does, and prints the time until its
//   songs can be looked up, the time SONG takes to be looked up then, and the time the table
//   of the songs takes after.

#include "player/library/background_measure.h"
#include "player/library/loudness_measure.h"
#include "player/library/loudness_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
    if (argc >= 4 && std::strcmp(argv[1], "background") == 0) {
        const double seconds = std::atof(argv[2]);
        const std::string store = "/tmp/loudness_bench." + std::to_string(::getpid());
        timespec c0{}, c1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        BackgroundMeasureSetup setup;
        BackgroundMeasure::Progress progress;
        {
            BackgroundMeasure measure(store, setup);
            measure.setSongs(std::vector<std::string>(argv + 3, argv + argc));
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            progress = measure.progress();
        }
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        std::remove(store.c_str());
        const double cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
        std::printf("background: %.3f%% of one core over %.0f s (folder share %.2f%%), %llu "
                    "songs measured, %.0f s of audio\n",
                    cpu / seconds * 100, seconds, setup.folderShare * 100,
                    static_cast<unsigned long long>(progress.measured), progress.audioSeconds);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "store") == 0) {
        LoudnessStore store(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const auto identity = songFileIdentity(argv[i]);
            if (!identity)
                continue;
            store.put(argv[i], {identity->first, identity->second, LoudnessEntry::Kind::Measured,
                                0.0f, 1.0f});
        }
        std::printf("%zu songs\n", store.size());
        return store.save() ? 0 : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "load") == 0) {
        for (int run = 0; run < 5; ++run) {
            using Clock = std::chrono::steady_clock;
            const auto ms = [](Clock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count();
            };
            const auto t0 = Clock::now();
            LoudnessStore store(argv[2]);
            store.beginLoad();
            const auto t1 = Clock::now();
            const bool found = argc < 4 || store.measured(argv[3]).gainDb.has_value();
            const auto t2 = Clock::now();
            store.finishLoad();
            const auto t3 = Clock::now();
            std::printf("read and checked in %.2f ms, a song looked up in %.3f ms (%s), table "
                        "of %zu songs made in %.2f ms\n",
                        ms(t1 - t0), ms(t2 - t1), found ? "found" : "not found", store.size(),
                        ms(t3 - t2));
        }
        return 0;
    }
    std::fprintf(stderr, "usage: loudness_bench measure FILE... | store OUT FILE... | "
                         "load FILE [SONG]\n");
    return 2;
}
