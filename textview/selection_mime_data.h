#pragma once

#include <QMimeData>
#include <QPointer>

namespace lorvane::textview {

class TextView;

// The view's selection as the X11 PRIMARY selection offers it: plain text, built only
// when a program asks for it, so selecting all of a large log costs nothing until it is
// pasted. It gives what Copy would put on the clipboard at that moment (nothing over the
// copy limit, nothing once the view is gone).
class SelectionMimeData final : public QMimeData {
    Q_OBJECT
public:
    explicit SelectionMimeData(const TextView* view);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<const TextView> view_;
};

} // namespace lorvane::textview
