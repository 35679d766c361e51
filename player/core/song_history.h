#pragma once
// The songs heard since the start, which Previous and Next walk through. A song enters once its
// first sound was played, so one that could not be played never does, and a song that fails
// later (gone since) leaves it; the last MaxSongs are kept. Going back and forward moves as a
// browser's history does: a new song heard after going back takes the place of the songs gone
// back over. No Qt; the controller owns it and tells it what happens to the current song.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

class SongHistory {
public:
    static constexpr size_t MaxSongs = 500;

    struct Song {
        std::string path;
        bool chosen = false; // handed over by the user, not drawn from the library
        bool operator==(const Song&) const = default;
    };

    // A song was started afresh (drawn, or chosen): until it is heard, back() goes to the song
    // it follows, and it joins the history only once heard.
    void started();
    // The current song's first sound played. A song started afresh joins the history after the
    // one it follows, in place of the songs gone back over; one replayed from the history is
    // there already.
    void heard(const std::string& path, bool chosen);
    // The current song could not be played, and no sound of it played this time: a song heard
    // before (gone meanwhile) leaves the history wherever it stands there, and what follows is
    // what would follow a song started afresh.
    void failed(const std::string& path);

    bool canGoBack() const;
    // The song before the current one (the one it follows while it has not been heard), which
    // is the current one from then on; nothing when there is none.
    std::optional<Song> back();
    // The next of the songs gone back over, which is the current one from then on; nothing past
    // the last of them (a new song is wanted).
    std::optional<Song> forward();

private:
    Song moveTo(size_t index);

    std::deque<Song> songs; // oldest first
    // The songs up to the current one: the current song is songs[heardUpTo - 1], or, while it
    // has not been heard, follows that one.
    size_t heardUpTo = 0;
    bool currentUnheard = false; // started afresh, and no sound of it played yet
};
