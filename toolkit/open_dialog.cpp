#include "open_dialog.h"

#include <QFileDialog>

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

TOpenDialog::TOpenDialog(QObject* Owner)
    : QObject(Owner)
{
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
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Keeps the dialog's own rename, delete and new-folder actions away: the program
    // writes nothing.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options_.testFlag(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(options_.testFlag(ofEnableSizing));

    const QStringList nameFilters = QtNameFilters(ParseFilter(filter_));
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        const qsizetype index = filterIndex_ >= 1 && filterIndex_ <= nameFilters.size() ? filterIndex_ - 1 : 0;
        dialog.selectNameFilter(nameFilters.at(index));
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    fileName_ = files.constFirst();
    return true;
}

} // namespace lorvane::toolkit
