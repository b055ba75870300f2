#include "open_dialog.h"

#include "platform/window_end.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <array>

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

// The widest of texts as a cell of view shows it.
int cellWidth(const QTreeView& view, const QStringList& texts)
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.features = QStyleOptionViewItem::HasDisplay;
    int widest = 0;
    for (const QString& text : texts) {
        option.text = text;
        widest = std::max(widest, view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width());
    }
    return widest;
}

// What the size column may show: the widest number of each unit.
QStringList sizeTexts(const QLocale& locale)
{
    QStringList texts{locale.formattedDataSize(1023)};
    for (qint64 unit = qint64{1} << 10; unit <= qint64{1} << 40; unit <<= 10)
        texts.append(locale.formattedDataSize(unit * 1023 + unit * 99 / 100));
    return texts;
}

// What the date column may show, for each month and weekday, morning and evening.
QStringList dateTexts(const QLocale& locale)
{
    QStringList texts;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            for (const QTime time : {QTime(10, 58, 58), QTime(22, 58, 58)})
                texts.append(locale.toString(QDateTime(QDate(2028, month, day), time), QLocale::ShortFormat));
        }
    }
    return texts;
}

// What the type column may show: a folder's, and the types the filters name, plain
// text and unknown contents.
QStringList typeTexts(const QFileSystemModel* model, const QString& folder, const std::vector<FileFilter>& filters)
{
    QStringList texts;
    if (model != nullptr && model->iconProvider() != nullptr)
        texts.append(model->iconProvider()->type(QFileInfo(folder)));
    const QMimeDatabase types;
    for (const char* name : {"text/plain", "application/octet-stream"})
        texts.append(types.mimeTypeForName(QString::fromLatin1(name)).comment());
    for (const FileFilter& filter : filters) {
        for (QString pattern : filter.patterns) {
            pattern.replace(QLatin1Char('*'), QLatin1Char('x')).replace(QLatin1Char('?'), QLatin1Char('x'));
            texts.append(types.mimeTypeForFile(pattern, QMimeDatabase::MatchExtension).comment());
        }
    }
    return texts;
}

// Qt's own dialog, opened wide enough for the texts of its list's columns. Qt sizes the
// dialog from its layout and the columns from texts of its own, narrower than most
// locales' sizes, types and dates: those would show cut short.
class OpenFileDialog final : public QFileDialog {
public:
    explicit OpenFileDialog(std::vector<FileFilter> filters) : filters_(std::move(filters)) {}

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
    static constexpr int Name = 0, Size = 1, Type = 2, Date = 3, Columns = 4;
    // Rows measured of a folder, as many as Qt's own fitting of a column to its contents.
    static constexpr int kMeasuredRows = 1000;
    using Widths = std::array<int, Columns>;

    QTreeView* tree() const
    {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        return view != nullptr && view->header()->count() >= Columns ? view : nullptr;
    }

    void fitToColumns()
    {
        QTreeView* view = tree();
        auto* model = findChild<QFileSystemModel*>();
        if (view == nullptr || model == nullptr)
            return;
        const QHeaderView* header = view->header();
        const QLocale locale = QLocale::system();
        usual_ = {std::max(header->sectionSize(Name), header->sectionSizeHint(Name)),
                  cellWidth(*view, sizeTexts(locale)),
                  cellWidth(*view, typeTexts(model, directory().absolutePath(), filters_)),
                  cellWidth(*view, dateTexts(locale))};
        const Widths wanted = wantedWidths(*view, *model);
        int columns = reservedBar(*view);
        for (const int width : wanted)
            columns += width;

        // The screen QDialog centres a dialog without a parent on.
        QScreen* where = QGuiApplication::screenAt(QCursor::pos());
        if (where == nullptr)
            where = screen();
        QSize size(std::max(width(), width() - view->viewport()->width() + columns), height());
        // Within the screen, frame and all, as far as the window system has told it.
        const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        if (where != nullptr)
            size = size.boundedTo(where->availableGeometry().size().shrunkBy(frame));
        // The side bar keeps its width; the list takes the rest.
        auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
        const int sidebar = splitter != nullptr && splitter->count() == 2 ? splitter->sizes().at(0) : 0;
        resize(size);
        if (sidebar > 0) {
            QList<int> parts = splitter->sizes();
            const int total = parts.at(0) + parts.at(1);
            parts[0] = std::min(sidebar, total / 3);
            parts[1] = total - parts[0];
            splitter->setSizes(parts);
        }
        layOutColumns(*view, wanted);

        // A folder's own texts may be wider still: an unusual type above all.
        connect(model, &QFileSystemModel::directoryLoaded, this, [this, model](const QString& path) {
            QTreeView* shown = tree();
            if (shown != nullptr && QDir(path) == directory())
                layOutColumns(*shown, wantedWidths(*shown, *model), true);
        });
    }

    // Each column's width for the usual texts and those of the folder listed.
    Widths wantedWidths(const QTreeView& view, const QFileSystemModel& model) const
    {
        Widths wanted = usual_;
        const QModelIndex folder = view.rootIndex();
        const int rows = std::min(model.rowCount(folder), kMeasuredRows);
        for (int column = Size; column < Columns; ++column) {
            QSet<QString> seen;
            QStringList texts;
            for (int row = 0; row < rows; ++row) {
                const QString text = model.index(row, column, folder).data().toString();
                if (!seen.contains(text)) {
                    seen.insert(text);
                    texts.append(text);
                }
            }
            auto& width = wanted[static_cast<std::size_t>(column)];
            width = std::max({width, cellWidth(view, texts), view.header()->sectionSizeHint(column)});
        }
        return wanted;
    }

    // Room for the vertical scroll bar that a long folder brings, which would otherwise
    // take its width from the last column.
    int reservedBar(const QTreeView& view) const
    {
        return view.verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    }

    // The name column takes what the others leave, down to half its usual width; the
    // last column stretches over any room left. When only widening, columns the user
    // made wide enough are left alone.
    void layOutColumns(QTreeView& view, const Widths& wanted, bool onlyWhenCut = false)
    {
        QHeaderView* header = view.header();
        bool cut = false;
        for (int column = Size; column < Columns; ++column)
            cut = cut || header->sectionSize(column) < wanted[static_cast<std::size_t>(column)];
        if (onlyWhenCut && !cut)
            return;
        const int others = wanted[Size] + wanted[Type] + wanted[Date];
        const int least = std::max(header->sectionSizeHint(Name), usual_[Name] / 2);
        header->resizeSection(Name, std::max(least, view.viewport()->width() - reservedBar(view) - others));
        for (int column = Size; column < Columns; ++column)
            header->resizeSection(column, wanted[static_cast<std::size_t>(column)]);
    }

    std::vector<FileFilter> filters_;
    Widths usual_{};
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
    auto* dialog = new OpenFileDialog(filters);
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
    // Hidden by now; destroyed with this object, at the end (see platform/window_end.h).
    shown_.emplace_back(dialog);
    if (files.isEmpty())
        return false;
    fileName_ = files.constFirst();
    return true;
}

} // namespace lorvane::toolkit
