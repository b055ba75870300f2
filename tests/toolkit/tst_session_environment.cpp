/*
 * Checks what a QuietSessionStart does to the process's environment and to Qt's messages while it
 * lives, and what is left once it has gone. A test saves the variables, builds the folders it
 * needs, sets the starting values and then makes the object, mostly in an inner block: checks
 * inside the block see the start of the program, checks after it the rest of the run. The saved
 * variables are declared first so that they are given back last, after the object under test has
 * done its own restoring.
 */
#include "platform/session_environment.h"
#include "environment_change.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

// Stands in the tables for a variable that is not set, as the empty string is a case of its own.
constexpr auto kUnset = "<unset>";

// The variables the code under test changes, given back as they were when a test ends.
EnvironmentChange savedVariables()
{
    // A variable the code under test comes to change must be added here, or its value leaks into
    // the tests that follow. The caller has to keep the result in a local for as long as the test
    // runs.
    return EnvironmentChange({}, {"XDG_RUNTIME_DIR", "TMPDIR", "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "NO_AT_BRIDGE"});
}

// A listening socket at path, as a bus daemon leaves one; closed when it goes.
class BusSocket {
public:
    explicit BusSocket(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        // Zeroed, so that the name copied below ends in a zero byte: at most one byte less than
        // sun_path holds is copied. A longer path would be cut and the socket would lie elsewhere,
        // so paths must be short.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min(sizeof(address.sun_path) - 1, std::size_t(name.size())));
        // Each step runs only if the one before it worked. bind() is what makes the socket appear
        // in the folder, and bound() is true only when listen() has succeeded too.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(fd_, 1) == 0;
    }
    // Closing leaves the socket's entry in the folder; it goes with the temporary folder.
    ~BusSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Folders of the kinds a runtime folder may be, below one temporary folder.
class Folders {
public:
    // kind: "private", "open" (mode 0755), "link" (to a private folder), "file", or
    // "missing" (nothing there).
    QString make(const QString& kind, const QString& name)
    {
        // The path is returned for each kind. For "missing" no branch applies, so it names
        // something that is not there.
        const QString path = root_.filePath(name);
        if (kind == "private" || kind == "open") {
            // The mode is set in a step of its own, so the umask has no say in it.
            QDir().mkdir(path);
            ::chmod(QFile::encodeName(path).constData(), kind == "private" ? 0700 : 0755);
        } else if (kind == "link") {
            // Makes the target first, through this same method: "given" becomes a link to the
            // private folder "given-target".
            QFile::link(make("private", name + "-target"), path);
        } else if (kind == "file") {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        return path;
    }

private:
    // Removed with its contents when the object goes, so the paths handed out are good only while
    // the Folders lives.
    QTemporaryDir root_;
};

// Every message Qt hands the handler in place while it lives.
class CapturedMessages {
public:
    // Keeps the handler it replaces, so that the destructor can put it back. Such objects must go
    // in the reverse order of their making.
    CapturedMessages() { before_ = qInstallMessageHandler(capture); }
    ~CapturedMessages() { qInstallMessageHandler(before_); }
    static QStringList& messages()
    {
        // Static because a Qt message handler is a plain function with no object to write to. The
        // list therefore outlives each capture, and a test has to clear it.
        static QStringList all;
        return all;
    }

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { messages().append(message); }
    QtMessageHandler before_;
};

} // namespace

class TestSessionEnvironment : public QObject {
    Q_OBJECT
private slots:
    void privateRuntimeDir_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("owned, 0700") << "private" << true;
        QTest::newRow("open to others") << "open" << false;
        // The target alone would pass, so this row shows that the link itself is judged.
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void privateRuntimeDir()
    {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        Folders folders;
        QCOMPARE(IsPrivateRuntimeDir(QFile::encodeName(folders.make(kind, "runtime")).toStdString()), usable);
        // An empty path is no folder, whatever the row.
        QVERIFY(!IsPrivateRuntimeDir(""));
    }

    // Qt must find a folder it takes as it is, or none it could make.
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("given");   // XDG_RUNTIME_DIR: "unset", "empty" or a kind of folder
        QTest::addColumn<QString>("login");   // the login's folder, a kind of folder
        QTest::addColumn<QString>("expected");  // "given", "login" or "none"
        // Both folders would do here: the one already given wins.
        QTest::newRow("a private folder is kept") << "private" << "private" << "given";
        QTest::newRow("unset: the login's folder") << "unset" << "private" << "login";
        QTest::newRow("empty: the login's folder") << "empty" << "private" << "login";
        QTest::newRow("missing: the login's folder") << "missing" << "private" << "login";
        QTest::newRow("open to others: the login's folder") << "open" << "private" << "login";
        QTest::newRow("unset, no login folder") << "unset" << "missing" << "none";
        QTest::newRow("unset, the login folder open to others") << "unset" << "open" << "none";
        QTest::newRow("a link, the login folder a link") << "link" << "link" << "none";
        QTest::newRow("missing, no login folder") << "missing" << "missing" << "none";
    }
    // Sets up both folders, makes the object with the login's folder as its argument, and compares
    // the variable with the path the row expects.
    void runtimeFolder()
    {
        QFETCH(QString, given);
        QFETCH(QString, login);
        QFETCH(QString, expected);
        const EnvironmentChange saved = savedVariables();
        Folders folders;
        QString givenPath;
        if (given == "unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (given == "empty") {
            // Set but empty, which is not the same as unset and must still lead to the login's
            // folder.
            qputenv("XDG_RUNTIME_DIR", "");
        } else {
            givenPath = folders.make(given, "given");
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(givenPath));
        }
        const QString loginPath = folders.make(login, "login");
        // A known value to find again at the end, whatever the machine had.
        qputenv("TMPDIR", "/var/tmp");
        {
            const QuietSessionStart quiet(QFile::encodeName(loginPath).toStdString());
            if (expected == "none") {
                // With no usable folder the variable must be gone, not left pointing at the
                // refused one. Qt then falls back to a folder below TMPDIR, so while the object
                // lives TMPDIR must name a place where mkdir fails.
                QVERIFY(!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
                // Where Qt makes its own runtime folder, none can be made.
                const QString fallback = QString::fromLocal8Bit(qgetenv("TMPDIR")) + "/runtime-user";
                QVERIFY(!QDir().mkdir(fallback));
            } else {
                // With a usable folder Qt needs no fallback, so TMPDIR is left alone even during
                // the start.
                QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(expected == "given" ? givenPath : loginPath));
                QCOMPARE(qgetenv("TMPDIR"), QByteArray("/var/tmp"));
            }
        }
        // Holds for both outcomes: a TMPDIR changed for the start is back once the object has
        // gone.
        QCOMPARE(variable("TMPDIR"), std::optional<QByteArray>("/var/tmp"));
    }

    // What Qt says while it starts without a runtime folder is dropped, and only that.
    void qtSaysNothingOfTheMissingRuntimeFolder_data()
    {
        QTest::addColumn<QString>("given");  // XDG_RUNTIME_DIR: "unset" or a kind of folder
        QTest::newRow("unset") << "unset";
        QTest::newRow("open to others") << "open";
        QTest::newRow("a private folder") << "private";
    }
    void qtSaysNothingOfTheMissingRuntimeFolder()
    {
        QFETCH(QString, given);
        const EnvironmentChange saved = savedVariables();
        Folders folders;
        if (given == "unset")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folders.make(given, "runtime")));
        // Installed before the object under test, so that what the object lets through arrives
        // here.
        const CapturedMessages captured;
        // Drops what earlier rows left in the shared list.
        CapturedMessages::messages().clear();
        QString runtimeLocation;
        {
            // There is no login folder at this path, so XDG_RUNTIME_DIR alone decides the outcome.
            const QuietSessionStart quiet("/nonexistent/runtime");
            // As the QApplication asks while it is made.
            runtimeLocation = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            // Close to the dropped message but not the same: it must get through, as must one of
            // another kind.
            qWarning("QStandardPaths: wrong permissions on runtime directory '/dev/null/runtime-user'");
            qCritical("another message");
        }
        // The very message that is dropped during the start. Sent after the block it must arrive,
        // as the dropping ends with the object.
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/dev/null/runtime-user'");
        // Only the private folder is taken; in the other two rows Qt finds none and can make none,
        // and answers with an empty path.
        QCOMPARE(runtimeLocation.isEmpty(), given != "private");
        // The same three messages for each row: anything Qt itself said while it was asked for the
        // folder would show up as an extra entry.
        QCOMPARE(CapturedMessages::messages(),
                 (QStringList{"QStandardPaths: wrong permissions on runtime directory '/dev/null/runtime-user'",
                              "another message",
                              "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/dev/null/runtime-user'"}));
    }

    // Whatever the desktop says, GTK's settings stay in the process and GTK offers
    // screen readers nothing of its own, for the whole run.
    void gtkKeepsToTheProcess_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("bridge");
        QTest::newRow("unset") << kUnset << kUnset;
        // Both start with the opposite of what is wanted, so the values must be overwritten and
        // not just filled in when absent.
        QTest::newRow("dconf, a bridge asked for") << "dconf" << "0";
    }
    void gtkKeepsToTheProcess()
    {
        QFETCH(QString, backend);
        QFETCH(QString, bridge);
        const EnvironmentChange saved = savedVariables();
        setVariable("GSETTINGS_BACKEND", backend == kUnset ? std::nullopt : std::optional(backend.toUtf8()));
        setVariable("NO_AT_BRIDGE", bridge == kUnset ? std::nullopt : std::optional(bridge.toUtf8()));
        {
            // Made and gone at once: the checks come after it because these two variables, unlike
            // TMPDIR, must outlast the object.
            const QuietSessionStart quiet("/nonexistent/runtime");
        }
        QCOMPARE(qgetenv("GSETTINGS_BACKEND"), QByteArray("memory"));
        QCOMPARE(qgetenv("NO_AT_BRIDGE"), QByteArray("1"));
    }

    void tmpdirUnsetStaysUnset()
    {
        const EnvironmentChange saved = savedVariables();
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
        {
            const QuietSessionStart quiet("/nonexistent/runtime");
            // Shows that the variable was changed at all; without this the check after the block
            // would prove nothing.
            QVERIFY(qEnvironmentVariableIsSet("TMPDIR"));
        }
        // It must be removed again and not left empty, since an empty variable still counts as
        // set.
        QVERIFY(!qEnvironmentVariableIsSet("TMPDIR"));
    }

    // No bus is ever started; one that runs is used.
    void sessionBus_data()
    {
        QTest::addColumn<QString>("address");       // kUnset for none
        QTest::addColumn<QString>("inRuntimeDir");  // what <runtime folder>/bus is
        QTest::addColumn<bool>("disabled");
        const QString unset = kUnset;
        const QString given = "unix:path=/run/some/bus";
        QTest::newRow("unset, nothing there") << unset << "nothing" << true;
        QTest::newRow("empty, nothing there") << "" << "nothing" << true;
        // A plain file named bus is not enough: it has to be a socket.
        QTest::newRow("unset, a file there") << unset << "file" << true;
        QTest::newRow("unset, a socket there") << unset << "socket" << false;
        // An address that is given is kept as it is, with no look at whether a bus answers there.
        QTest::newRow("given, nothing there") << given << "nothing" << false;
        QTest::newRow("given, a socket there") << given << "socket" << false;
        QTest::newRow("unset, no runtime folder") << unset << "no folder" << true;
    }
    void sessionBus()
    {
        QFETCH(QString, address);
        QFETCH(QString, inRuntimeDir);
        QFETCH(bool, disabled);
        const EnvironmentChange saved = savedVariables();
        Folders folders;
        const QString runtimeDir = folders.make("private", "runtime");
        const QString bus = runtimeDir + "/bus";
        std::optional<BusSocket> socket;
        if (inRuntimeDir == "socket") {
            // Built in place: the object owns its descriptor, and the destructor of a copy would
            // close it.
            socket.emplace(bus);
            QVERIFY(socket->bound());
        } else if (inRuntimeDir == "file") {
            QFile file(bus);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (inRuntimeDir == "no folder")
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        const std::optional<QByteArray> given =
            address == kUnset ? std::nullopt : std::optional(address.toUtf8());
        setVariable("DBUS_SESSION_BUS_ADDRESS", given);
        // The login's folder does not exist, so a bus can be found only through the two variables
        // set above.
        const QuietSessionStart quiet("/nonexistent/runtime");
        // Where a bus may be used the variable stays as it was, so for a socket in the runtime
        // folder it is still unset and clients find the socket themselves. Otherwise it is filled
        // in, because a client that finds no address may start a bus of its own.
        QCOMPARE(variable("DBUS_SESSION_BUS_ADDRESS"), disabled ? std::optional<QByteArray>("disabled:") : given);
    }
};

// Makes a QCoreApplication only, so the tests need no display and no QApplication has asked for
// the runtime folder before them.
QTEST_GUILESS_MAIN(TestSessionEnvironment)
#include "tst_session_environment.moc"
