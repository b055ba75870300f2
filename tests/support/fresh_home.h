#pragma once

// HOME and the XDG folders in a fresh empty folder, so that anything the program writes
// there can be found; and Qt's own dialog whatever the desktop.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace lorvane::testing {

inline const QTemporaryDir& freshHome()
{
    static const QTemporaryDir home;
    return home;
}

// For QTEST_MAIN's initMain(), before the QApplication exists.
inline void useFreshHomeAndQtDialogs()
{
    const QByteArray path = QFile::encodeName(freshHome().path());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, path);
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// Everything below the fresh home, relative to it; empty while nothing was written.
// Checked in cleanupTestCase(), once every test of the program has run.
inline QStringList filesUnderFreshHome()
{
    QStringList found;
    QDirIterator it(freshHome().path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(freshHome().path()).relativeFilePath(it.next()));
    return found;
}

} // namespace lorvane::testing
