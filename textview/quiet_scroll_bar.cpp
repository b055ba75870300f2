#include "quiet_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace lorvane::textview {

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), maximum() > minimum()};
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    const bool moves = change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (!moves || !hasPainted_) {
        QScrollBar::sliderChange(change);
        return;
    }
    // Changes made together (the memo's return to the top and the scroll to the end of a
    // reload) are looked at once they are all made.
    if (checkQueued_)
        return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkQueued_ = false;
            if (look() != painted_)
                update();
        },
        Qt::QueuedConnection);
}

void QuietScrollBar::paintEvent(QPaintEvent* event)
{
    painted_ = look();
    hasPainted_ = true;
    QScrollBar::paintEvent(event);
}

} // namespace lorvane::textview
