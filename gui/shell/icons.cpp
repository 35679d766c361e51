/*
 * Paints the program's icons with QPainter instead of loading image files. drawRingIcon scales a
 * 32-unit grid to the size asked for, draws the ring from four turned copies of one arrow arc and
 * adds what the kind puts inside; the folder glyph is drawn directly on 16 x 16 pixels. The two
 * icon builders turn these images into pixmaps, so they need the application object to exist
 * first, while the image functions paint on plain QImages.
 */
#include "gui/shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace {

const QColor kRingGreen(0, 100, 0);
constexpr double kDesignSize = 32.0; // the drawings below are in a 32 x 32 grid
constexpr double kCentre = 16.0;
constexpr double kRadius = 11.5;
constexpr double kStroke = 3.0;

// Angles run counter-clockwise from three o'clock as in QPainterPath's arcs. The sine is
// subtracted because y grows downwards: 90 degrees at radius 11.5 gives (16, 4.5), the top of the
// ring.
QPointF onRing(double degrees, double radius) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {kCentre + radius * std::cos(a), kCentre - radius * std::sin(a)};
}

// One arc running clockwise from startDegrees, ended by an arrow head.
void drawArrowArc(QPainter& p, double startDegrees) {
    constexpr double kSweep = 52.0;    // the arc's own length
    constexpr double kHeadLength = 16; // degrees of the ring that the head covers
    constexpr double kHeadWidth = 3.6; // half its width, across the ring
    const QRectF box(kCentre - kRadius, kCentre - kRadius, 2 * kRadius, 2 * kRadius);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    arc.arcTo(box, startDegrees, -kSweep);
    p.setBrush(Qt::NoBrush);
    // A flat cap ends the stroke exactly at the angle where the head's base begins; a square or
    // round one would run on into the head.
    p.setPen(QPen(kRingGreen, kStroke, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(arc);

    // A start of 80 puts the head's base at 28 degrees and its tip at 12. The base reaches out to
    // radius 15.1, which still fits the 16 units from the centre to the edge.
    const double end = startDegrees - kSweep;
    QPainterPath head;
    head.moveTo(onRing(end, kRadius + kHeadWidth));
    head.lineTo(onRing(end - kHeadLength, kRadius));
    head.lineTo(onRing(end, kRadius - kHeadWidth));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kRingGreen);
    p.drawPath(head);
}

// "MP3" in strokes, so the picture does not depend on the fonts installed.
void drawMp3(QPainter& p) {
    QPen pen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The letters lie between x 8.5 and about 23.3, inside the ring's inner edge, which at mid
    // height runs from 6 to 26.
    const double top = 12.5, bottom = 19.5, mid = 16.0;

    QPainterPath m; // M
    m.moveTo(8.5, bottom);
    m.lineTo(8.5, top);
    m.lineTo(10.75, mid);
    m.lineTo(13.0, top);
    m.lineTo(13.0, bottom);
    p.drawPath(m);

    QPainterPath pp; // P
    pp.moveTo(14.8, bottom);
    pp.lineTo(14.8, top);
    pp.lineTo(16.6, top);
    pp.cubicTo(18.6, top, 18.6, mid, 16.6, mid);
    pp.lineTo(14.8, mid);
    p.drawPath(pp);

    QPainterPath three; // 3
    three.moveTo(19.6, top + 0.4);
    three.cubicTo(20.6, top - 0.4, 23.2, top - 0.2, 23.0, top + 1.6);
    three.cubicTo(22.9, mid - 0.4, 21.8, mid, 21.0, mid);
    three.cubicTo(22.2, mid, 23.3, mid + 0.6, 23.2, mid + 1.8);
    three.cubicTo(23.1, bottom + 0.3, 20.5, bottom + 0.3, 19.5, bottom - 0.6);
    p.drawPath(three);
}

void drawPauseBars(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(12.0, 10.0, 3.0, 12.0));
    p.drawRect(QRectF(17.0, 10.0, 3.0, 12.0));
}

void drawFolder(QPainter& p, double x, double y, const QColor& fill, const QColor& edge) {
    QPainterPath folder;
    folder.moveTo(x, y + 1);
    folder.lineTo(x + 2, y + 1);
    folder.lineTo(x + 3, y);
    folder.lineTo(x + 5, y);
    folder.lineTo(x + 6, y + 1);
    folder.lineTo(x + 7, y + 1);
    folder.lineTo(x + 7, y + 4);
    folder.lineTo(x, y + 4);
    folder.closeSubpath();
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    p.drawPath(folder);
}

} // namespace

QImage drawRingIcon(RingIcon kind, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // kDesignSize is a double, so the division keeps its fraction: size 64 scales by 2, size 48 by
    // 1.5. Strokes grow along with the shapes.
    p.scale(size / kDesignSize, size / kDesignSize);
    // The starts are 90 degrees apart and an arc with its head covers 52 + 16 = 68, which leaves
    // gaps of 22 degrees.
    for (double start : {80.0, -10.0, -100.0, -190.0})
        drawArrowArc(p, start);
    if (kind == RingIcon::Program)
        drawMp3(p);
    else if (kind == RingIcon::Paused)
        drawPauseBars(p);
    // Painting has to end before the image is handed out. RingIcon::Playing gets here with the
    // bare ring.
    p.end();
    return image;
}

std::array<QIcon, 3> MakeImageList1() {
    std::array<QIcon, 3> list;
    // The drawing at 32 pixels, and at 64 for a screen of twice the density (a scale factor of
    // 2), so that no tray shows a 32-pixel picture blown up.
    for (int i = 0; i < 3; ++i) {
        // The index doubles as the RingIcon value, so the enum must keep the numbers 0 to 2.
        QIcon& icon = list[static_cast<size_t>(i)];
        for (int size : {32, 64})
            icon.addPixmap(QPixmap::fromImage(drawRingIcon(static_cast<RingIcon>(i), size)));
    }
    return list;
}

QImage drawFolderTreeGlyph(bool disabled) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QColor fill = disabled ? QColor(192, 192, 192) : QColor(255, 220, 60);
    const QColor edge = disabled ? QColor(128, 128, 128) : QColor(128, 96, 0);
    const QColor line = disabled ? QColor(160, 160, 160) : QColor(0, 0, 0);
    // Antialiasing stays off and the coordinates end in .5, the pixel centres, so that one-pixel
    // lines come out sharp.
    p.setPen(QPen(line, 1.0));
    p.drawLine(QPointF(3.5, 5.5), QPointF(3.5, 13.5)); // the tree's trunk
    p.drawLine(QPointF(3.5, 8.5), QPointF(7.5, 8.5));
    p.drawLine(QPointF(3.5, 13.5), QPointF(7.5, 13.5));
    // The folders are drawn last, over the ends of the branches. The lower two span y 6.5 to 10.5
    // and 11.5 to 15.5, so the branches at 8.5 and 13.5 meet them halfway.
    drawFolder(p, 0.5, 0.5, fill, edge);
    drawFolder(p, 7.5, 6.5, fill, edge);
    drawFolder(p, 7.5, 11.5, fill, edge);
    p.end();
    return image;
}

QIcon folderTreeIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(drawFolderTreeGlyph(false)), QIcon::Normal);
    // Given its own grey picture, the icon does not leave Qt to derive one from the yellow
    // drawing.
    icon.addPixmap(QPixmap::fromImage(drawFolderTreeGlyph(true)), QIcon::Disabled);
    return icon;
}
