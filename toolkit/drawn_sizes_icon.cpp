/*
 * Builds an icon engine that chooses between ready-made pictures and a scalable icon. The
 * constructor files the square drawings by side; a request for a pixmap, a painting or a size then
 * looks up the side asked for and goes to fallback() when no drawing matches exactly.
 */
#include "drawn_sizes_icon.h"

#include <QIconEngine>
#include <QPainter>

#include <map>

namespace lorvane::toolkit {
namespace {

class DrawnSizesEngine final : public QIconEngine {
public:
    DrawnSizesEngine(const QIcon& scalable, const std::vector<QPixmap>& drawn)
        : scalable_(scalable)
    {
        for (const QPixmap& pixmap : drawn) {
            if (pixmap.isNull() || pixmap.width() != pixmap.height())
                continue;
            // Of two drawings with the same side the later replaces the earlier here, while
            // nearest_ is given both.
            drawn_[pixmap.width()] = pixmap;
            nearest_.addPixmap(pixmap);
        }
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (const auto found = drawn_.find(size.width()); size.width() == size.height() && found != drawn_.end()) {
            if (mode == QIcon::Normal)
                return found->second;
            // The disabled and selected looks, as the style makes them from a picture.
            return QIcon(found->second).pixmap(size, mode, state);
        }
        return fallback().pixmap(size, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rect is turned into device pixels first, so 16 by 16 on a screen of ratio 2 looks
        // for the drawing of side 32.
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Must agree with the test in pixmap(), or the size told here would not be the size
        // delivered there.
        if (size.width() == size.height() && drawn_.count(size.width()) != 0)
            return size;
        return fallback().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const auto& [side, pixmap] : drawn_)
            sizes.append(QSize(side, side));
        return sizes;
    }

    // nearest_ needs no test of its own: it is filled together with drawn_.
    bool isNull() override { return drawn_.empty() && scalable_.isNull(); }
    QString key() const override { return QStringLiteral("lorvane.drawn_sizes"); }
    QIconEngine* clone() const override { return new DrawnSizesEngine(*this); }

private:
    const QIcon& fallback() const { return scalable_.isNull() ? nearest_ : scalable_; }

    QIcon scalable_;
    std::map<int, QPixmap> drawn_;  // by side
    QIcon nearest_;                 // all the drawings, for Qt to pick and scale from
};

} // namespace

QIcon DrawnSizesIcon(const QIcon& scalable, const std::vector<QPixmap>& drawn)
{
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new DrawnSizesEngine(scalable, drawn));
}

} // namespace lorvane::toolkit
