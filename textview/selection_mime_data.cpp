#include "selection_mime_data.h"

#include "text_view.h"

namespace lorvane::textview {
namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kPlainTextUtf8 = QStringLiteral("text/plain;charset=utf-8");

} // namespace

SelectionMimeData::SelectionMimeData(const TextView* view)
    : view_(view)
{
}

QStringList SelectionMimeData::formats() const
{
    return {kPlainText, kPlainTextUtf8};
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kPlainText || mimeType == kPlainTextUtf8;
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType) || view_.isNull())
        return {};
    const QString text = view_->selectedText();
    if (type.id() == QMetaType::QByteArray)
        return text.toUtf8();
    return text;
}

} // namespace lorvane::textview
