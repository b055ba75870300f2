#pragma once

// Helpers shared by the toolkit and viewer tests.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::testing {

// HOME and the XDG folders in a fresh empty folder, and Qt's own dialog whatever the
// desktop. For QTEST_MAIN's initMain(), before the QApplication exists.
inline const QTemporaryDir& freshHome()
{
    static const QTemporaryDir home;
    return home;
}

inline void useFreshHomeAndQtDialogs()
{
    const QByteArray path = QFile::encodeName(freshHome().path());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(name, path);
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// Everything below the fresh home, relative to it; empty while nothing was written.
inline QStringList filesUnderFreshHome()
{
    QStringList found;
    QDirIterator it(freshHome().path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(freshHome().path()).relativeFilePath(it.next()));
    return found;
}

inline int openFileDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// "line 1", "line 2", ... each followed by lineBreak.
inline QByteArray numberedLines(int from, int to, const char* lineBreak = "\n")
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += "line " + QByteArray::number(i) + lineBreak;
    return text;
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Writes the file another program would be writing: whole contents, appends,
// truncation, all flushed before returning.
class FileWriter {
public:
    explicit FileWriter(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    bool write(const QByteArray& bytes) const { return put(bytes, QIODevice::WriteOnly | QIODevice::Truncate); }
    bool append(const QByteArray& bytes) const { return put(bytes, QIODevice::WriteOnly | QIODevice::Append); }
    bool remove() const { return QFile::remove(path_); }

private:
    bool put(const QByteArray& bytes, QIODevice::OpenMode mode) const
    {
        QFile file(path_);
        return file.open(mode) && file.write(bytes) == bytes.size() && file.flush();
    }
    QString path_;
};

// Notes whether the widget it filters was ever shown.
class ShowSpy : public QObject {
public:
    bool shown = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown = true;
        return false;
    }
};

// Runs action on the first modal widget that appears after its construction, found
// by polling: a modal dialog exists only inside its own event loop.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> action, int timeoutMs = 20000)
        : action_(std::move(action)), deadline_(timeoutMs), seen_(QApplication::activeModalWidget())
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool ran() const { return ran_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || seen_ == modal) {
            if (deadline_.hasExpired())
                timer_.stop();
            return;
        }
        seen_ = modal;
        timer_.stop();
        ran_ = true;
        action_(modal);
    }

    std::function<void(QWidget*)> action_;
    QDeadlineTimer deadline_;
    QTimer timer_;
    QPointer<QWidget> seen_;
    bool ran_ = false;
};

// Types a path into Qt's file dialog the way that works reliably: the name edit
// focused, its text set, the dialog accepted through its own validation.
inline void typeIntoFileDialog(QWidget* dialog, const QString& text)
{
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(fileDialog != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(fileDialog));
    auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    edit->setFocus();
    edit->setText(text);
}

inline void chooseInFileDialog(QWidget* dialog, const QString& path)
{
    typeIntoFileDialog(dialog, path);
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace lorvane::testing
