// What the view gives others of its text: the selection as text, the clipboard, the
// PRIMARY selection and the context menu that copies.
#include "text_view.h"

#include "selection_mime_data.h"
#include "text_motion.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <new>

namespace lorvane::textview {

QString TextView::selectedText() const
{
    if (interim_ || selection_.isEmpty())
        return {};
    try {
        if (copyFits(selection_, source(), copyLimit_))
            return copyText(selection_, source());
    } catch (const std::bad_alloc&) {
        // Nothing would be copied either.
    }
    return {};
}

std::optional<QByteArray> TextView::copiedText() const
{
    if (interim_)
        return std::nullopt;
    std::optional<QByteArray> text;
    try {
        text = copyTextUtf8(selection_, source(), copyLimit_);
    } catch (const std::bad_alloc&) {
        // Too large for the memory left: refused as a selection over the limit is.
    }
    if (!text) {
        refuseCopy();
        return std::nullopt;
    }
    ++copiedTexts_;
    return text;
}

void TextView::refuseCopy() const
{
    ++refusedCopies_;
    QApplication::beep();
}

void TextView::selectAll()
{
    if (interim_)
        return;
    const textcore::LineSource& text = source();
    const LineNumber last = LineNumber::after(text.lineCount()) - LineCount(1);
    selection_ = {TextPosition{}, TextPosition{last, lineEnd(text, last)}};
    caretLeftByReplacement_ = false;
    desiredX_.reset();
    publishSelection();
    repaintAll();
}

void TextView::publishSelection()
{
    dropPrimaryText();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection_.isEmpty() || !clipboard->supportsSelection())
        return;
    primary_ = new SelectionMimeData(this);
    clipboard->setMimeData(primary_, QClipboard::Selection);
}

void TextView::dropPrimaryText()
{
    if (primary_)
        primary_->dropText();
}

void TextView::copy()
{
    if (interim_ || selection_.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    try {
        // A text a PRIMARY paste made for this selection is shared, not made again.
        std::optional<QByteArray> text = primary_ ? primary_->textMadeForNow() : std::nullopt;
        if (!text) {
            text = copiedText();
            if (text && primary_)
                primary_->keepText(*text);
        }
        if (text) {
            clipboard->setMimeData(new CopiedTextMimeData(*std::move(text)));
            return;
        }
    } catch (const std::bad_alloc&) {
        refuseCopy();
    }
    // Nothing of it is copied, and nothing older stays to be pasted in its place.
    clipboard->clear();
}

QMenu* TextView::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(tr("Copy"), this, &TextView::copy);
    copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copyAction->setEnabled(hasSelection());
    menu->addSeparator();
    QAction* selectAllAction = menu->addAction(tr("Select All"), this, &TextView::selectAll);
    selectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    return menu;
}

} // namespace lorvane::textview
