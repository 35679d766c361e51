#pragma once
// TVolumeRepeat: the repeat of the tray menu's two volume items. While one of them is
// highlighted, Timer2 steps the volume by 3 every 100 ms, up (Tag 1) or down (Tag 2); the
// highlight leaving it, or a click, stops it. UI thread only.

#include "player/core/commands.h"

#include <QObject>

class CommandDispatcher;
class QTimer;

class TVolumeRepeat : public QObject {
public:
    static constexpr int kIntervalMilliseconds = 100;
    static constexpr int kStep = 3;

    explicit TVolumeRepeat(const CommandDispatcher& commands, QObject* parent = nullptr);

    // Repeats in direction (1 up, 2 down) from the next tick on.
    void start(int direction);
    void stop();
    // One step in Timer2Tag's direction. A tick may still be queued after Exit has freed the
    // player; it then does nothing.
    void Timer2Timer();

    QTimer* Timer2 = nullptr;
    int Timer2Tag = 0; // 1 up, 2 down

private:
    const CommandDispatcher& Commands;
};
