#include "open_dialog.h"

#include "platform/window_end.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

namespace lorvane::toolkit {

std::vector<FileFilter> ParseFilter(QStringView Filter)
{
    std::vector<FileFilter> filters;
    if (Filter.isEmpty())
        return filters;
    const QList<QStringView> parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        FileFilter entry;
        entry.label = parts.at(i).toString();
        if (i + 1 < parts.size()) {
            for (QStringView pattern : parts.at(i + 1).split(QLatin1Char(';'))) {
                pattern = pattern.trimmed();
                if (pattern.isEmpty())
                    continue;
                const QString qtPattern = pattern == u"*.*" ? QStringLiteral("*") : pattern.toString();
                if (!entry.patterns.contains(qtPattern))
                    entry.patterns.append(qtPattern);
            }
        }
        if (entry.patterns.isEmpty())
            entry.patterns.append(QStringLiteral("*"));
        filters.push_back(std::move(entry));
    }
    return filters;
}

QStringList QtNameFilters(const std::vector<FileFilter>& filters)
{
    QStringList result;
    for (const FileFilter& f : filters)
        result.append(f.label + QStringLiteral(" (") + f.patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return result;
}

namespace {

// Columns that fit their contents change width whenever what they show does, and cannot
// be dragged. The first press on the header hands every column to the user at the width it
// has, so that a drag moves the border pressed on.
class ColumnsToTheUser final : public QObject {
public:
    explicit ColumnsToTheUser(QHeaderView* header)
        : QObject(header)
        , header_(header)
    {
        header->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            watched->removeEventFilter(this);
            for (int column = 0; column < header_->count(); ++column) {
                const int width = header_->sectionSize(column);
                header_->setSectionResizeMode(column, QHeaderView::Interactive);
                header_->resizeSection(column, width);
            }
            deleteLater();
        }
        return false;
    }

private:
    QHeaderView* header_;
};

// Qt's own dialog, its list's columns as wide as what they show. Qt starts them at widths
// of its own texts, narrower than most locales' sizes, types and dates. Measured at the
// scales tested (1, 1.25, 1.5, 2, and 2 on a small screen), the columns fitted to their
// contents fit whole in the dialog at Qt's own size; the initial width leaves the names
// more room.
class OpenFileDialog final : public QFileDialog {
public:
    OpenFileDialog() = default;

    // The dialog ends hidden, with exec() returning the result; its window is destroyed
    // with the dialog, at the end (see platform/window_end.h). QDialog's own ending closes the
    // window, and a close destroys it at once.
    void done(int result) override
    {
        setResult(result);
        hide();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (isVisible())
            reject();
        event->ignore();
    }

    void showEvent(QShowEvent* event) override
    {
        // Before QDialog's own handler, which centres the dialog at the size it has then.
        if (!event->spontaneous() && !fitted_) {
            fitted_ = true;
            fitToColumns();
        }
        QFileDialog::showEvent(event);
    }

private:
    // The first width, in average characters: beside the other columns at their usual
    // widest, the names keep about the room Qt's own first column gives them.
    static constexpr int kInitialWidth = 100;

    void fitToColumns()
    {
        // The detail view: the dialog's only tree.
        if (auto* view = findChild<QTreeView*>(); view != nullptr) {
            QHeaderView* header = view->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int column = 1; column < header->count(); ++column)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
            new ColumnsToTheUser(header);
        }
        QSize size(std::max(width(), fontMetrics().averageCharWidth() * kInitialWidth), height());
        // Within the screen QDialog centres a dialog without a parent on, frame and all,
        // as far as the window system has told it.
        QScreen* where = QGuiApplication::screenAt(QCursor::pos());
        if (where == nullptr)
            where = screen();
        const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        if (where != nullptr)
            size = size.boundedTo(where->availableGeometry().size().shrunkBy(frame));
        resize(size);
    }

    bool fitted_ = false;
};

} // namespace

TOpenDialog::TOpenDialog(QObject* Owner)
    : QObject(Owner)
{
}

TOpenDialog::~TOpenDialog()
{
    for (const QPointer<QWidget>& dialog : shown_)
        delete dialog.data();
}

void TOpenDialog::Apply(const Settings& settings)
{
    filter_ = QString::fromUtf8(settings.filter.data(), static_cast<qsizetype>(settings.filter.size()));
    filterIndex_ = settings.filterIndex;
    options_ = settings.options;
}

bool TOpenDialog::Execute()
{
    // No parent: the main window is not shown yet, and a dialog centres over its
    // parent; without one it centres on the screen.
    const std::vector<FileFilter> filters = ParseFilter(filter_);
    auto* dialog = new OpenFileDialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // Keeps the dialog's own rename, delete and new-folder actions away: the program
    // writes nothing.
    dialog->setOption(QFileDialog::ReadOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(options_.testFlag(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setSizeGripEnabled(options_.testFlag(ofEnableSizing));

    const QStringList nameFilters = QtNameFilters(filters);
    if (!nameFilters.isEmpty()) {
        dialog->setNameFilters(nameFilters);
        const qsizetype index = filterIndex_ >= 1 && filterIndex_ <= nameFilters.size() ? filterIndex_ - 1 : 0;
        dialog->selectNameFilter(nameFilters.at(index));
    }

    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QStringList files = accepted ? dialog->selectedFiles() : QStringList();
    // A hidden dialog that still watched its folders would wake the program on every
    // change there for as long as it runs. Turning the option on drops the model's
    // watcher, and with it every inotify watch.
    if (auto* model = dialog->findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges);
    // Nor blink a caret: a Return taken by the name's completer list gives the name field
    // the focus back after the dialog has gone, and its caret's timer would wake the
    // program twice a second. A read-only field has no blinking caret.
    for (auto* field : dialog->findChildren<QLineEdit*>())
        field->setReadOnly(true);
    // Hidden by now; destroyed with this object, at the end (see platform/window_end.h).
    shown_.emplace_back(dialog);
    if (files.isEmpty())
        return false;
    fileName_ = files.constFirst();
    return true;
}

} // namespace lorvane::toolkit
