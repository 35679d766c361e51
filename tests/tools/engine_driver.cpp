// engine_driver [--output SPEC]: drives the audio engine from commands on standard input, one
// a line, and prints every notification with the time it came, for shell tests and benchmarks.
//
//   open PATH | play | pause | stop | seek OFFSET RANGE | volume MASTER PCM BALANCE
//   seekms MILLISECONDS | progress on|off
//   position                        prints "position-ms SERIAL HEARD_MS LENGTH_MS" (read at once)
//   usage                           prints "usage USER_S SYS_S VOLUNTARY INVOLUNTARY" so far
//   sleep SECONDS
//   wait KIND[=VALUE] [TIMEOUT_S]   until a notification of KIND (whose first value is VALUE)
//                                   has come since the last command; exit status 3 on time-out
//   quit                            (also at end of input)
//
// Output lines: "EPOCH_S what values...", where what is a command ("cmd play") or one of
// state, duration, timecode, position, level, params, input-error, output-error. At exit:
// "EPOCH_S rusage USER_S SYS_S VOLUNTARY_SWITCHES INVOLUNTARY_SWITCHES".
// Threads: notifications are stored by the engine thread under `mutex`; everything else runs
// on the main thread.

#include "player/engine/engine.h"
#include "player/engine/ffmpeg_module.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using kestrune::engine::Notification;

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Seen {
    std::string kind;
    std::string first; // the first value, as printed
};

std::mutex mutex;
std::condition_variable arrived;
std::vector<Seen> seen;
std::string awaited; // the kind the main thread waits for; others do not wake it

void say(const std::string& line) {
    std::printf("%.6f %s\n", epochNow(), line.c_str());
    std::fflush(stdout);
}

void notify(const Notification& n) {
    std::ostringstream values;
    std::string kind;
    switch (n.kind) {
    case Notification::Kind::PlayerState:
        kind = "state";
        values << n.state;
        break;
    case Notification::Kind::StreamDuration:
        kind = "duration";
        values << n.duration;
        break;
    case Notification::Kind::InputTimecode:
        kind = "timecode";
        values << int(n.hours) << ' ' << int(n.minutes) << ' ' << int(n.seconds) << ' '
               << int(n.fractions);
        break;
    case Notification::Kind::InputPosition:
        kind = "position";
        values << n.offset << ' ' << n.range;
        break;
    case Notification::Kind::OutputPcmLevel:
        kind = "level";
        values << int(n.pcmLevel);
        break;
    case Notification::Kind::StreamParameters:
        kind = "params";
        values << n.frequency << ' ' << n.bitrate << ' ' << int(n.channels);
        break;
    case Notification::Kind::InputError:
        kind = "input-error";
        values << n.message;
        break;
    case Notification::Kind::OutputError:
        kind = "output-error";
        values << n.message;
        break;
    case Notification::Kind::SoundStarted:
        kind = "sound";
        break;
    }
    std::string text = values.str();
    say(kind + " serial=" + std::to_string(n.serial) + " " + text);
    std::lock_guard lock(mutex);
    seen.push_back(Seen{kind, text.substr(0, text.find(' '))});
    if (kind == awaited)
        arrived.notify_all();
}

// What the process (all its threads) has used so far.
std::string usageLine(const char* label) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    char text[160];
    std::snprintf(text, sizeof text, "%s %.3f %.3f %ld %ld", label,
                  usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                  usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_nvcsw,
                  usage.ru_nivcsw);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    kestrune::engine::setFfmpegModulePath(KESTRUNE_FFMPEG_MODULE);
    std::string spec = kestrune::engine::outputSpecFromEnvironment();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--output" && i + 1 < argc)
            spec = argv[++i];
        else {
            std::fprintf(stderr, "usage: engine_driver [--output SPEC]\n");
            return 2;
        }
    }
    std::unique_ptr<kestrune::engine::EngineControl> engine;
    try {
        engine = kestrune::engine::createEngine(notify, spec);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine_driver: %s\n", e.what());
        return 1;
    }
    int status = 0;
    size_t mark = 0; // notifications before this index came before the last command
    std::string line;
    while (status == 0 && std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        if (!(in >> command))
            continue;
        if (command == "wait") {
            std::string kind, value;
            double timeout = 30;
            in >> kind >> timeout;
            if (auto eq = kind.find('='); eq != std::string::npos) {
                value = kind.substr(eq + 1);
                kind.resize(eq);
            }
            std::unique_lock lock(mutex);
            awaited = kind;
            auto found = [&] {
                for (size_t i = mark; i < seen.size(); ++i)
                    if (seen[i].kind == kind && (value.empty() || seen[i].first == value))
                        return true;
                return false;
            };
            if (!arrived.wait_for(lock, std::chrono::duration<double>(timeout), found)) {
                lock.unlock();
                say("timeout " + kind + " " + value);
                status = 3;
            }
            continue;
        }
        if (command == "sleep") {
            double s = 0;
            in >> s;
            std::this_thread::sleep_for(std::chrono::duration<double>(s));
            continue;
        }
        if (command == "quit")
            break;
        if (command == "usage") {
            say(usageLine("usage"));
            continue;
        }
        if (command == "position") {
            const kestrune::engine::PlayPosition p = engine->Position();
            say("position-ms " + std::to_string(p.serial) + " " + std::to_string(p.heardMs) + " " +
                std::to_string(p.lengthMs));
            continue;
        }
        {
            std::lock_guard lock(mutex);
            mark = seen.size();
        }
        say("cmd " + line);
        if (command == "open") {
            std::string path = line.substr(line.find("open") + 5);
            engine->InputOpen(path);
        } else if (command == "play") {
            engine->Play();
        } else if (command == "pause") {
            engine->Pause();
        } else if (command == "stop") {
            engine->Stop();
        } else if (command == "seek") {
            uint32_t offset = 0, range = 0;
            in >> offset >> range;
            engine->InputSeek(offset, range);
        } else if (command == "seekms") {
            int64_t ms = 0;
            in >> ms;
            engine->inputSeekMilliseconds(ms);
        } else if (command == "progress") {
            std::string on;
            in >> on;
            engine->setProgressReporting(on == "on");
        } else if (command == "volume") {
            int master = -1, pcm = -1, balance = -1;
            in >> master >> pcm >> balance;
            engine->SetOutputVolume(master, pcm, balance);
        } else {
            std::fprintf(stderr, "engine_driver: unknown command %s\n", command.c_str());
            status = 2;
        }
    }
    engine.reset();
    say(usageLine("rusage"));
    return status;
}
