#pragma once
// Records what plays each time one part of it is reported: the snapshot as it stood then.

#include "player/core/now_playing.h"

#include <QObject>
#include <vector>

namespace test_support {

class NowPlayingSpy {
public:
    NowPlayingSpy(const NowPlaying& model, NowPlaying::Part part) {
        QObject::connect(&model, &NowPlaying::changed, &context,
                         [this, &model, part](NowPlaying::Parts parts) {
                             if (parts & part)
                                 reports.push_back(model.snapshot());
                         });
    }

    std::vector<PlaySnapshot> reports;

    std::vector<PlayState> states() const {
        std::vector<PlayState> list;
        for (const PlaySnapshot& s : reports)
            list.push_back(s.state);
        return list;
    }
    std::vector<PlayState> shown() const {
        std::vector<PlayState> list;
        for (const PlaySnapshot& s : reports)
            list.push_back(s.shown);
        return list;
    }

private:
    QObject context; // ends the connection with the spy
};

} // namespace test_support
