/*
 * Turns what the controller holds into one PlayerMemory and writes it only when it differs from
 * the last one written. read comes first, since nothing is written while the path is empty. What
 * it read serves twice: restore marks its songs as played, and until then toKeep carries its cycle
 * into each write. restore ends that by emptying lastRun_, after which the cycle comes from the
 * random engine.
 */
#include "player/core/cycle_memory.h"

#include "player/core/app_paths.h"
#include "player/core/random_engine.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <string_view>
#include <utility>

CycleMemory::CycleMemory(std::function<std::optional<Current>()> current)
    : current(std::move(current)) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { writeNow(); });
}

void CycleMemory::read(const std::string& statePath) {
    path = statePath;
    lastRun_ = readPlayerMemory(path);
    lastWritten = lastRun_;
}

std::optional<int> CycleMemory::rememberedVolume() const {
    return lastRun_ ? lastRun_->volume : std::nullopt;
}

// Songs are matched by the key of their path below the folder: with mp3dir "/m" the prefix "/m/"
// has length 3, so "/m/a/b.mp3" is looked up as "a/b.mp3". Each path must be at least as long as
// that prefix, or substr throws, and memory.played must be sorted for the binary search.
void CycleMemory::restore(const LibrarySettings& library,
                          const std::vector<std::string>& songs, TRandomEngine& random) {
    if (!lastRun_)
        return;
    const PlayerMemory& memory = *lastRun_;
    const bool sameLibrary = memory.library == library;
    if (sameLibrary && random.NoRepeat && !memory.played.empty()) {
        const size_t folderLength = withTrailingSlash(library.mp3dir).size();
        for (size_t i = 0; i < songs.size(); ++i) {
            const std::string_view relative = std::string_view(songs[i]).substr(folderLength);
            if (std::binary_search(memory.played.begin(), memory.played.end(), songKey(relative)))
                random.markPlayed(static_cast<int32_t>(i));
        }
    }
    // Dropped even when the settings differ, so that a later library cannot take up this cycle;
    // memory refers into it and ends here too.
    lastRun_.reset();
}

int32_t CycleMemory::leaveOut(const std::string& current, const std::vector<std::string>& songs,
                              TRandomEngine& random) {
    if (current.empty())
        return -1;
    const auto at = std::find(songs.begin(), songs.end(), current);
    if (at == songs.end())
        return -1;
    const auto index = static_cast<int32_t>(at - songs.begin());
    random.setLastDrawn(index);
    return index;
}

PlayerMemory CycleMemory::toKeep(const Current& now) const {
    PlayerMemory memory;
    if (now.library) {
        memory.library = *now.library;
        if (now.drawingFromIndex) {
            // The last run's cycle and the songs drawn since.
            if (lastRun_)
                memory.played = lastRun_->played;
            if (now.drawnFromIndex)
                memory.played.insert(memory.played.end(), now.drawnFromIndex->begin(),
                                     now.drawnFromIndex->end());
            // Sorted for the binary searches, and then rid of duplicates: {3, 9} with 9 and 5
            // drawn since becomes {3, 5, 9}.
            std::sort(memory.played.begin(), memory.played.end());
            memory.played.erase(std::unique(memory.played.begin(), memory.played.end()),
                                memory.played.end());
        } else if (now.songs && now.random && now.random->NoRepeat &&
                   now.random->playedCount() > 0) {
            const size_t folderLength = withTrailingSlash(memory.library.mp3dir).size();
            memory.played.reserve(static_cast<size_t>(now.random->playedCount()));
            for (size_t i = 0; i < now.songs->size(); ++i)
                if (now.random->wasPlayed(static_cast<int32_t>(i)) &&
                    static_cast<int32_t>(i) != now.drawnAhead)
                    memory.played.push_back(
                        songKey(std::string_view((*now.songs)[i]).substr(folderLength)));
            std::sort(memory.played.begin(), memory.played.end());
        }
    } else if (lastRun_) {
        // No library yet: the remembered cycle stays for a later start.
        memory = *lastRun_;
    }
    // An unknown volume falls back to the one last read or written, so a write for the cycle does
    // not erase it.
    if (now.volume)
        memory.volume = now.volume;
    else if (lastWritten)
        memory.volume = lastWritten->volume;
    return memory;
}

void CycleMemory::writeNow() {
    timer.stop();
    const std::optional<Current> now = current ? current() : std::nullopt;
    if (path.empty() || !now)
        return;
    PlayerMemory memory = toKeep(*now);
    if (lastWritten && *lastWritten == memory)
        return;
    // Set before the attempt, so a write that returns false also starts the interval; lastWritten
    // then stays as it was and the next call tries again.
    lastWrite = std::chrono::steady_clock::now();
    if (writePlayerMemory(path, memory))
        lastWritten = std::move(memory);
}

void CycleMemory::writeSoon() {
    // The pending write asks for the state when it fires, so this change is in it.
    if (timer.isActive())
        return;
    const auto since = lastWrite ? std::chrono::steady_clock::now() - *lastWrite
                                 : std::chrono::steady_clock::duration::max();
    // Before the event loop exists (the first song of a start) nothing could run a timer.
    if (since >= WriteInterval || !QAbstractEventDispatcher::instance()) {
        writeNow();
        return;
    }
    // The cast drops fractions: with 699.6 ms left it gives 699, and the added one makes 700.
    timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(WriteInterval - since) +
                std::chrono::milliseconds(1));
}
