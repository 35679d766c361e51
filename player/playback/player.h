/*
 * Declares the commands a concrete player must implement, plus a song-end callback that subclasses
 * raise through DoSongEnd() rather than calling directly.
 */
#pragma once
// The player abstraction the program plays through.

#include <functional>
#include <string>

class TPlayer;
using TNotifyEvent = std::function<void(TPlayer* Sender)>;

class TPlayer {
public:
    virtual ~TPlayer() = default;
    TNotifyEvent OnSongEnd;

    virtual void Open(const std::string& FileName) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;

protected:
    void DoSongEnd();
};
