#include "selection_mime_data.h"

#include "text_view.h"

#include <QApplication>

#include <new>

namespace lorvane::textview {
namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kPlainTextUtf8 = QStringLiteral("text/plain;charset=utf-8");

bool isPlainText(const QString& mimeType)
{
    return mimeType == kPlainText || mimeType == kPlainTextUtf8;
}

// What a paste asks for: the bytes as they are, or (within this program) a QString.
QVariant asAskedFor(const QByteArray& utf8, QMetaType type)
{
    if (type.id() == QMetaType::QByteArray)
        return utf8;
    return QString::fromUtf8(utf8);
}

} // namespace

CopiedTextMimeData::CopiedTextMimeData(QByteArray utf8)
    : utf8_(std::move(utf8))
{
}

QStringList CopiedTextMimeData::formats() const
{
    return {kPlainText, kPlainTextUtf8};
}

bool CopiedTextMimeData::hasFormat(const QString& mimeType) const
{
    return isPlainText(mimeType);
}

QVariant CopiedTextMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return {};
    try {
        return asAskedFor(utf8_, type);
    } catch (const std::bad_alloc&) {
        QApplication::beep();
        return {};
    }
}

SelectionMimeData::SelectionMimeData(const TextView* view)
    : view_(view)
{
    // What was made outlives the view only as long as the clipboard keeps this.
    connect(view, &QObject::destroyed, this, &SelectionMimeData::dropText);
}

QStringList SelectionMimeData::formats() const
{
    return {kPlainText, kPlainTextUtf8};
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const
{
    return isPlainText(mimeType);
}

void SelectionMimeData::dropText()
{
    utf8_.reset();
}

SelectionMimeData::Made SelectionMimeData::now() const
{
    return {view_->selection(), view_->replacements_};
}

std::optional<QByteArray> SelectionMimeData::textMadeForNow() const
{
    if (view_.isNull() || !utf8_ || !(madeOf_ == now()))
        return std::nullopt;
    return utf8_;
}

void SelectionMimeData::keepText(QByteArray utf8)
{
    if (view_.isNull())
        return;
    utf8_ = std::move(utf8);
    madeOf_ = now();
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType) || view_.isNull())
        return {};
    const Made current = now();
    if (current.selection.isEmpty())
        return asAskedFor({}, type);
    // The view's text is being loaded: nothing is read of it until the load is over.
    if (view_->showsInterim() && !(utf8_ && madeOf_ == current))
        return asAskedFor({}, type);
    try {
        if (!utf8_ || !(madeOf_ == current)) {
            // One text at most: the old one goes before the new one is made.
            utf8_.reset();
            utf8_ = view_->copiedText();
            madeOf_ = current;
        }
        if (!utf8_)
            return {};
        return asAskedFor(*utf8_, type);
    } catch (const std::bad_alloc&) {
        view_->refuseCopy();
        return {};
    }
}

} // namespace lorvane::textview
