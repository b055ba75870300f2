#pragma once

#include "text_selection.h"

#include <QByteArray>
#include <QMimeData>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace lorvane::textview {

class TextView;

// Plain text as the clipboard holds it after Copy: in UTF-8, the form the programs that
// paste it take, so that it is held once and handed over without another conversion.
class CopiedTextMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit CopiedTextMimeData(QByteArray utf8);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray utf8_;
};

// The view's selection as the X11 PRIMARY selection offers it: plain text, built only
// when a program asks for it, so selecting all of a large log costs nothing until it is
// pasted. It gives what Copy would put on the clipboard at that moment (nothing over the
// copy limit or when there is not the memory to make it, nothing once the view is gone).
// The text made is kept for the next paste of the same selection, until the view drops it.
class SelectionMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit SelectionMimeData(const TextView* view);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The selection or the text changed: what was made for them is let go.
    void dropText();
    bool holdsText() const { return utf8_.has_value(); }
    // Copy and this share one text of the view's selection, whichever made it first.
    std::optional<QByteArray> textMadeForNow() const;
    void keepText(QByteArray utf8);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // What a made text was made of: a selection of one of the texts the view showed.
    struct Made {
        TextSelection selection;
        std::uint64_t text = 0;
        bool operator==(const Made& other) const { return selection == other.selection && text == other.text; }
    };

    Made now() const;

    QPointer<const TextView> view_;
    mutable std::optional<QByteArray> utf8_;
    mutable Made madeOf_;
};

} // namespace lorvane::textview
