#pragma once

#include <QRect>
#include <QScrollBar>

namespace lorvane::textview {

// A scroll bar that repaints only when what it shows changes. A log that grows moves the
// range on every reload, by far less than a pixel of the slider, and a repaint of the bar
// costs about as much as painting the rows that came into view.
class QuietScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool scrolls = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    Look painted_;
    bool hasPainted_ = false;
    bool checkQueued_ = false;
};

} // namespace lorvane::textview
