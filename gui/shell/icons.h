#pragma once
// The program's pictures, drawn here so that they stay sources: the ring icon of the tray
// (ImageList1) and the application, and the folder-tree glyph of the Options dialog's browse
// buttons. resources/icons/ holds PNG renderings made from these by make_icons.

#include <QIcon>
#include <QImage>
#include <array>

enum class RingIcon {
    Program = 0, // the ring with "MP3" inside: the program's own icon
    Playing = 1, // the empty ring: playing, and the application's icon at run time
    Paused = 2,  // the ring with two black bars: paused
};

// A ring of four dark green arcs with arrow heads, size x size pixels, transparent around.
QImage drawRingIcon(RingIcon kind, int size);

// ImageList1: the three 32 x 32 images in RingIcon order, each with its 64 x 64 drawing for
// a scale factor of 2.
std::array<QIcon, 3> MakeImageList1();

// A tree of three yellow folders, 16 x 16; grey when disabled is true.
QImage drawFolderTreeGlyph(bool disabled);
QIcon folderTreeIcon(); // normal and disabled pictures
