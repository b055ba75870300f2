#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string_view>
#include <vector>

namespace lorvane::toolkit {

enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,       // the "open as read-only" box starts ticked (nothing reads it)
    ofHideReadOnly = 1u << 1,   // that box is hidden (the dialog used has none)
    ofFileMustExist = 1u << 2,  // only the name of an existing file is accepted
    ofEnableSizing = 1u << 3,   // the dialog can be resized
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)

struct OpenDialogSettings {
    std::string_view filter;  // "label|patterns|label|patterns", patterns separated by ';'
    int filterIndex = 1;      // 1-based
    TOpenOptions options;
};

// One entry of a filter string: the label shown and the patterns that filter.
struct FileFilter {
    QString label;
    QStringList patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Splits "label|patterns|..." into entries. "*.*" becomes "*", which matches every
// name, with or without a dot. An entry without patterns matches every name.
std::vector<FileFilter> ParseFilter(QStringView Filter);

// Qt's form of the entries, "label (p1 p2)", to be shown with the pattern group
// hidden so that exactly the label appears.
QStringList QtNameFilters(const std::vector<FileFilter>& filters);

// The modal open-file dialog: Qt's own widget dialog, whatever the desktop.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    using Settings = OpenDialogSettings;

    explicit TOpenDialog(QObject* Owner);
    ~TOpenDialog() override;

    void Apply(const Settings& settings);

    // Runs the dialog modally; true when the user chose a file, whose full path
    // FileName() then gives.
    bool Execute();
    QString FileName() const { return fileName_; }

private:
    QString filter_;
    int filterIndex_ = 1;
    TOpenOptions options_;
    QString fileName_;
    // The dialogs shown, hidden once they end and kept until this object ends.
    std::vector<QPointer<QWidget>> shown_;
};

} // namespace lorvane::toolkit

Q_DECLARE_OPERATORS_FOR_FLAGS(lorvane::toolkit::TOpenOptions)
