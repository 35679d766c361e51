/*
 * A repeating timer runs one volume command per tick in the direction start() stored, until
 * stop().
 */
#include "gui/tray/volume_repeat.h"

#include "gui/shell/commands.h"

#include <QTimer>

TVolumeRepeat::TVolumeRepeat(const CommandDispatcher& commands, QObject* parent)
    : QObject(parent), Timer2(new QTimer(this)), Commands(commands) {
    Timer2->setInterval(kIntervalMilliseconds);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

void TVolumeRepeat::start(int direction) {
    Timer2Tag = direction;
    // Starting a timer that already runs begins its 100 ms anew.
    Timer2->start();
}

void TVolumeRepeat::stop() {
    Timer2->stop();
}

void TVolumeRepeat::Timer2Timer() {
    // Any other tag, such as the initial 0, runs nothing.
    if (Timer2Tag == 1)
        Commands.run(Command::VolumeUp, kStep);
    else if (Timer2Tag == 2)
        Commands.run(Command::VolumeDown, kStep);
}
