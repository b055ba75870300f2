// Draws the program's icon as one PNG per size for the hicolor theme.
// Usage: lorvane_render_icons <output folder> <size>...; writes lorvane_<size>.png.
//
// app/icons/lorvane.svg is drawn on a 16-unit grid, so its page and lines fall on whole
// pixels at 16, 32, 48, 64, 128 and 256 px; its badge does not, and at 22 and 24 px
// nothing does. Each size therefore has a design of its own, in pixels: the page and
// lines on the pixel grid, the badge's disc with its rim at whole or half pixels, and the
// chevrons as hand-placed pixels up to 24 px (where an antialiased diagonal turns to grey
// mush), as polygons whose 45-degree edges pass through pixel corners up to 64 px, and as
// the SVG's own strokes above. At the small sizes the badge is also larger than a scaled
// copy would be, and at 16 px it carries one chevron instead of two, so that it reads.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const QColor outlineColor(0x37, 0x41, 0x4f);
const QColor paperColor(0xfb, 0xfb, 0xf7);
const QColor foldColor(0xd9, 0xde, 0xe5);
const QColor lineColor(0x5b, 0x66, 0x75);
const QColor badgeColor(0x1f, 0x6f, 0xd1);
const QColor chevronColor(0xff, 0xff, 0xff);

// A page drawn pixel by pixel, with a one-pixel outline. The folded corner's diagonal
// runs through the cells where x - y == diagonal; the fold's own edges are the column
// foldLeft and the row foldBottom.
struct PixelPage {
    int left, top, right, bottom; // outer edges; right and bottom are exclusive
    int diagonal;
    int foldLeft, foldBottom;
};

struct Design {
    int size;
    bool pixelPage;               // else the SVG's own page, scaled
    PixelPage page;
    std::vector<QRect> lines;     // used with pixelPage only; the SVG has its own
    QPointF badgeCentre;
    double badgeRadius, ringRadius; // the blue disc; the paper-coloured ring around it
    // Chevrons: a pixel pattern ('#' set) placed at chevronAt, or, when empty, polygons.
    std::vector<std::string> chevronPixels;
    QPoint chevronAt;
    // Polygon chevrons: apex on x = badgeCentre.x; halfWidth is half the outer width,
    // thickness the width of an arm along a row; `count` chevrons, `step` apart. With
    // x - y of the first corner whole and the rest whole numbers, every corner has x - y
    // and x + y whole, so each edge cuts its pixels exactly corner to corner.
    double chevronTop = 0, halfWidth = 0, thickness = 0, step = 0;
    int count = 0;
    bool svgChevrons = false;      // the SVG's round-capped strokes, scaled
};

const std::vector<Design>& designs()
{
    static const std::vector<Design> all = {
        {16, true, {2, 1, 13, 15, 8, 9, 4},
         {{4, 4, 4, 1}, {4, 6, 7, 1}, {4, 8, 5, 1}, {4, 10, 2, 1}, {4, 12, 1, 1}},
         {11.5, 11.5}, 4.5, 5.5,
         {"##...##",
          ".##.##.",
          "..###..",
          "...#..."},
         {8, 10}},
        {22, true, {3, 1, 18, 21, 12, 13, 5},
         {{5, 5, 5, 1}, {5, 8, 9, 1}, {5, 11, 6, 1}, {5, 14, 3, 1}, {5, 17, 2, 1}},
         {15.5, 15.5}, 6.0, 7.0,
         {"##...##",
          ".##.##.",
          "..###..",
          "...#...",
          "##...##",
          ".##.##.",
          "..###..",
          "...#..."},
         {12, 12}},
        {24, true, {3, 1, 20, 23, 14, 15, 5},
         {{5, 5, 6, 1}, {5, 8, 11, 1}, {5, 11, 7, 1}, {5, 14, 4, 1}, {5, 17, 3, 1}, {5, 20, 2, 1}},
         {16.5, 16.5}, 6.5, 7.5,
         {"##...##",
          ".##.##.",
          "..###..",
          "...#...",
          "##...##",
          ".##.##.",
          "..###..",
          "...#..."},
         {13, 13}},
        {32, false, {}, {}, {22.5, 22.5}, 8.5, 9.5, {}, {}, 17.5, 5, 3, 5, 2},
        {48, false, {}, {}, {33.5, 33.5}, 12.5, 14.5, {}, {}, 25.5, 8, 5, 8, 2},
        {64, false, {}, {}, {45, 45}, 16, 18, {}, {}, 34, 11, 7, 11, 2},
        {128, false, {}, {}, {90, 90}, 32, 36, {}, {}, 0, 0, 0, 0, 0, true},
        {256, false, {}, {}, {180, 180}, 64, 72, {}, {}, 0, 0, 0, 0, 0, true},
    };
    return all;
}

void drawPixelPage(QImage& image, const PixelPage& p)
{
    for (int y = p.top; y < p.bottom; ++y) {
        for (int x = p.left; x < p.right; ++x) {
            const int d = x - y;
            if (d > p.diagonal)
                continue; // beyond the folded corner
            const bool edge = x == p.left || x == p.right - 1 || y == p.top || y == p.bottom - 1 ||
                              d == p.diagonal;
            const bool inFold = x >= p.foldLeft && y <= p.foldBottom;
            const bool foldEdge = inFold && (x == p.foldLeft || y == p.foldBottom);
            QColor c = paperColor;
            if (edge || foldEdge)
                c = outlineColor;
            else if (inFold)
                c = foldColor;
            image.setPixelColor(x, y, c);
        }
    }
}

// The page and its lines as app/icons/lorvane.svg draws them.
void drawSvgPage(QPainter& painter, int size)
{
    painter.save();
    painter.scale(size / 256.0, size / 256.0);
    QPen pen(outlineColor, 16);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath page;
    page.moveTo(40, 24);
    page.lineTo(152, 24);
    page.lineTo(200, 72);
    page.lineTo(200, 232);
    page.lineTo(40, 232);
    page.closeSubpath();
    painter.setBrush(paperColor);
    painter.drawPath(page);
    QPainterPath fold;
    fold.moveTo(152, 24);
    fold.lineTo(152, 72);
    fold.lineTo(200, 72);
    painter.setBrush(foldColor);
    painter.drawPath(fold);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lineColor);
    const int widths[] = {64, 112, 80, 48, 32};
    for (int i = 0; i < 5; ++i)
        painter.drawRect(64, 64 + 32 * i, widths[i], 16);
    painter.restore();
}

void drawSvgChevrons(QPainter& painter, int size)
{
    painter.save();
    painter.scale(size / 256.0, size / 256.0);
    QPen pen(chevronColor, 22);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const double top : {146.0, 186.0})
        painter.drawPolyline(QPolygonF{{148, top}, {180, top + 30}, {212, top}});
    painter.restore();
}

void drawPolygonChevrons(QPainter& painter, const Design& d)
{
    const double cx = d.badgeCentre.x();
    const double h = d.halfWidth;
    const double t = d.thickness;
    painter.setPen(Qt::NoPen);
    painter.setBrush(chevronColor);
    for (int i = 0; i < d.count; ++i) {
        const double y = d.chevronTop + i * d.step;
        painter.drawPolygon(QPolygonF{{cx - h, y}, {cx - h + t, y}, {cx, y + h - t},
                                      {cx + h - t, y}, {cx + h, y}, {cx, y + h}});
    }
}

// A disc whose rim pixels are either full, half or empty: an exact coverage would leave a
// ring of faint pixels that blurs a badge of ten pixels or so.
void drawPixelDisc(QImage& image, QPointF centre, double radius, const QColor& color)
{
    constexpr int samples = 16;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int inside = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double dx = x + (sx + 0.5) / samples - centre.x();
                    const double dy = y + (sy + 0.5) / samples - centre.y();
                    inside += dx * dx + dy * dy < radius * radius ? 1 : 0;
                }
            }
            const double coverage = double(inside) / (samples * samples);
            const double alpha = coverage > 0.7 ? 1.0 : coverage > 0.3 ? 0.5 : 0.0;
            if (alpha == 0.0)
                continue;
            const QColor below = image.pixelColor(x, y);
            const double a = alpha + below.alphaF() * (1 - alpha);
            auto mix = [&](double top, double under) {
                return (top * alpha + under * below.alphaF() * (1 - alpha)) / a;
            };
            image.setPixelColor(x, y, QColor::fromRgbF(float(mix(color.redF(), below.redF())),
                                                       float(mix(color.greenF(), below.greenF())),
                                                       float(mix(color.blueF(), below.blueF())), float(a)));
        }
    }
}

QImage render(const Design& d)
{
    QImage image(d.size, d.size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (d.pixelPage) {
        drawPixelPage(image, d.page);
        for (const QRect& r : d.lines)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    image.setPixelColor(x, y, lineColor);
    }
    if (d.pixelPage) {
        drawPixelDisc(image, d.badgeCentre, d.ringRadius, paperColor);
        drawPixelDisc(image, d.badgeCentre, d.badgeRadius, badgeColor);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!d.pixelPage) {
        drawSvgPage(painter, d.size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paperColor);
        painter.drawEllipse(d.badgeCentre, d.ringRadius, d.ringRadius);
        painter.setBrush(badgeColor);
        painter.drawEllipse(d.badgeCentre, d.badgeRadius, d.badgeRadius);
    }
    if (d.svgChevrons)
        drawSvgChevrons(painter, d.size);
    else if (d.chevronPixels.empty())
        drawPolygonChevrons(painter, d);
    painter.end();
    for (int row = 0; row < static_cast<int>(d.chevronPixels.size()); ++row) {
        const std::string& cells = d.chevronPixels[static_cast<std::size_t>(row)];
        for (int col = 0; col < static_cast<int>(cells.size()); ++col)
            if (cells[static_cast<std::size_t>(col)] == '#')
                image.setPixelColor(d.chevronAt.x() + col, d.chevronAt.y() + row, chevronColor);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const Design* design = nullptr;
        for (const Design& d : designs())
            if (d.size == size)
                design = &d;
        if (design == nullptr) {
            std::fprintf(stderr, "no design for an icon of %s px\n", argv[i]);
            return 1;
        }
        const QString path = QStringLiteral("%1/lorvane_%2.png").arg(folder).arg(size);
        if (!render(*design).save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
