/*
 * Keeps a list of heard songs and a position in it, heardUpTo, that going back and forward moves
 * without removing anything; only hearing a new song or a failure changes the list.
 */
#include "player/core/song_history.h"

#include <algorithm>
#include <iterator>

void SongHistory::started() {
    currentUnheard = true;
}

void SongHistory::heard(const std::string& path, bool chosen) {
    if (!currentUnheard)
        return;
    currentUnheard = false;
    songs.resize(heardUpTo);
    songs.push_back({path, chosen});
    if (songs.size() > MaxSongs)
        songs.pop_front();
    heardUpTo = songs.size();
}

void SongHistory::failed(const std::string& path) {
    const auto gone = [&path](const Song& song) { return song.path == path; };
    // Counted before the erase, while heardUpTo still matches the list: with A B A C and heardUpTo
    // 3, failing A leaves B C and heardUpTo 1.
    heardUpTo -= static_cast<size_t>(std::count_if(
        songs.begin(), std::next(songs.begin(), static_cast<std::ptrdiff_t>(heardUpTo)), gone));
    std::erase_if(songs, gone);
    currentUnheard = true; // until the song that follows it is started
}

bool SongHistory::canGoBack() const {
    return heardUpTo >= (currentUnheard ? 1u : 2u);
}

std::optional<SongHistory::Song> SongHistory::back() {
    if (!canGoBack())
        return std::nullopt;
    return moveTo(currentUnheard ? heardUpTo - 1 : heardUpTo - 2);
}

std::optional<SongHistory::Song> SongHistory::forward() {
    if (currentUnheard || heardUpTo >= songs.size())
        return std::nullopt;
    return moveTo(heardUpTo);
}

SongHistory::Song SongHistory::moveTo(size_t index) {
    heardUpTo = index + 1;
    // Makes heard() return early for a replayed song, which keeps the songs after it.
    currentUnheard = false;
    return songs[index];
}
