// Renders the program's pictures (gui/shell/icons.cpp) into PNG files:
//   make_icons FOLDER        writes them into FOLDER
//   make_icons --check FOLDER  exits 1 when a file in FOLDER differs from a fresh rendering
// The PNGs in resources/icons/ are made with it; the installer takes the application icon
// from there for the hicolor theme.

#include "gui/shell/icons.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    std::string name;
    QImage image;
};

std::vector<Picture> pictures() {
    std::vector<Picture> list;
    // The application icon at the hicolor sizes; kestrune.png is the largest.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        list.push_back(
            {"kestrune-" + std::to_string(size) + ".png", drawRingIcon(RingIcon::Program, size)});
    list.push_back({"kestrune.png", drawRingIcon(RingIcon::Program, 256)});
    // ImageList1, 32 x 32.
    list.push_back({"imagelist-0-program.png", drawRingIcon(RingIcon::Program, 32)});
    list.push_back({"imagelist-1-playing.png", drawRingIcon(RingIcon::Playing, 32)});
    list.push_back({"imagelist-2-paused.png", drawRingIcon(RingIcon::Paused, 32)});
    list.push_back({"folder-tree.png", drawFolderTreeGlyph(false)});
    list.push_back({"folder-tree-disabled.png", drawFolderTreeGlyph(true)});
    return list;
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fputs("usage: make_icons [--check] FOLDER\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string folder = argv[argc - 1];
    int status = 0;
    for (const Picture& p : pictures()) {
        const QString path = QString::fromStdString(folder + "/" + p.name);
        if (check) {
            QImage stored(path);
            if (stored.convertToFormat(QImage::Format_ARGB32) !=
                p.image.convertToFormat(QImage::Format_ARGB32)) {
                std::fprintf(stderr, "%s differs from its drawing; run make_icons\n",
                             p.name.c_str());
                status = 1;
            }
        } else if (!p.image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", p.name.c_str());
            status = 1;
        }
    }
    return status;
}
