#include "player/library/song_library.h"

#include "player/library/byte_fields.h"
#include "player/library/folder_search.h"
#include "player/platform/folder_path.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

using kestrune::platform::withTrailingSlash;

// Tasks posted to the owner's thread reach the library through this; the library clears it
// when it goes (on that thread, so a task never meets a library half gone).
struct SongLibrary::Link {
    SongLibrary* library = nullptr;
};

SongLibrary::SongLibrary(Setup setup)
    : setup(std::move(setup)), songs_(std::make_shared<const std::vector<std::string>>()),
      link(std::make_shared<Link>()) {
    link->library = this;
}

SongLibrary::~SongLibrary() {
    link->library = nullptr;
}

void SongLibrary::walk(std::vector<std::string>& found) const {
    const std::string folder = withTrailingSlash(settings_.mp3dir);
    if (setup.findFiles)
        setup.findFiles(folder, settings_.ext, settings_.IncSubFold, found);
    else
        FindFiles(folder, settings_.ext, settings_.IncSubFold, found);
}

SongLibrary::Built SongLibrary::build(const LibrarySettings& settings, bool mayUseIndex) {
    ++generation;
    index_.reset();
    drawnFromIndex_.clear();
    // An empty folder setting holds no songs (it is not the whole disk).
    const std::string folder = withTrailingSlash(settings.mp3dir);
    if (settings.mp3dir.empty() || !HasFiles(folder, settings.ext, settings.IncSubFold))
        return Built::Empty;
    if (mayUseIndex) {
        if (std::unique_ptr<LibraryCache> index = LibraryCache::Open(setup.indexFile, settings)) {
            index_ = std::move(index);
            settings_ = settings;
            songs_ = std::make_shared<const std::vector<std::string>>();
            startWalkBehindIndex();
            return Built::FromIndex;
        }
    }
    const LibrarySettings before = std::exchange(settings_, settings);
    std::vector<std::string> found;
    walk(found);
    if (found.empty()) {
        settings_ = before;
        return Built::Empty;
    }
    // Kept for the whole run: no room for songs that never come (the list grew by doubling,
    // and songs found twice were taken out of it).
    found.shrink_to_fit();
    songs_ = std::make_shared<const std::vector<std::string>>(std::move(found));
    writeIndexLater();
    return Built::Walked;
}

size_t SongLibrary::size() const {
    return drawingFromIndex() ? static_cast<size_t>(index_->size()) : songs_->size();
}

std::string_view SongLibrary::relativePath(std::string_view path) const {
    const std::string folder = withTrailingSlash(settings_.mp3dir);
    if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder)
        return {};
    return path.substr(folder.size());
}

void SongLibrary::startWalkBehindIndex() {
    std::thread([post = setup.post, findFiles = setup.findFiles, indexFile = setup.indexFile,
                 settings = settings_, link = link, generation = generation] {
        const std::string folder = withTrailingSlash(settings.mp3dir);
        std::vector<std::string> found;
        if (findFiles)
            findFiles(folder, settings.ext, settings.IncSubFold, found);
        else
            FindFiles(folder, settings.ext, settings.IncSubFold, found);
        found.shrink_to_fit();
        if (!found.empty())
            writeLibraryCache(indexFile, settings, found);
        post([link, generation, found = std::move(found)]() mutable {
            if (link->library)
                link->library->walkBehindIndexEnded(generation, std::move(found));
        });
    }).detach(); // never waited for: a slow folder must not hold up the end of the program
}

void SongLibrary::walkBehindIndexEnded(uint64_t walkGeneration, std::vector<std::string> found) {
    if (walkGeneration != generation || !index_)
        return;
    index_.reset();
    if (found.empty()) {
        drawnFromIndex_.clear();
        return; // the folder emptied meanwhile: no songs, as after a walk that found none
    }
    songs_ = std::make_shared<const std::vector<std::string>>(std::move(found));
    if (onRefreshed)
        onRefreshed();
    drawnFromIndex_.clear();
}

void SongLibrary::writeIndexLater() {
    // After the first song has started, once the event loop runs.
    setup.post([link = link, generation = generation] {
        SongLibrary* library = link->library;
        if (!library || generation != library->generation || library->songs_->empty())
            return;
        writeLibraryCache(library->setup.indexFile, library->settings_, *library->songs_);
    });
}

SongLibrary::IndexDraw
SongLibrary::drawFromIndex(bool noRepeat, const std::function<bool(uint64_t key)>& playedBefore,
                           const std::string& current) {
    IndexDraw result;
    if (!drawingFromIndex())
        return result;
    bool forgetBefore = false;
    const auto played = [&](uint64_t key) {
        return (!forgetBefore && playedBefore && playedBefore(key)) ||
               std::find(drawnFromIndex_.begin(), drawnFromIndex_.end(), key) !=
                   drawnFromIndex_.end();
    };
    const auto unplayed = [&](std::string_view relative) {
        return !noRepeat || !played(songKey(relative));
    };
    std::string path = index_->Draw(unplayed);
    // Only a draw that looked at every entry says the cycle is done; one that gave up leaves
    // the first song to the walk behind the index.
    if (path.empty() && noRepeat && !index_->drawGaveUp()) {
        // Every song of the index that is still there has played: a new cycle, which does not
        // begin with the song that ended the last one unless no other is there.
        result.cycleEnded = true;
        forgetBefore = true;
        drawnFromIndex_.clear();
        const std::string_view currentRelative = relativePath(current);
        path = index_->Draw([&](std::string_view relative) {
            return currentRelative.empty() || relative != currentRelative;
        });
        if (path.empty())
            path = index_->Draw(unplayed);
    }
    if (!path.empty() && noRepeat)
        drawnFromIndex_.push_back(songKey(relativePath(path)));
    result.path = std::move(path);
    return result;
}
