#include "session_environment.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::toolkit {
namespace {

// A character device: no folder can ever be made under it.
constexpr auto kNoFolderHere = "/dev/null";
// libdbus knows no transport of this name: parsing the address fails, and with it every
// connection, before any autolaunch is tried.
constexpr auto kNoBus = "disabled:";

// GLib's settings kept in this process alone: the dconf backend would make and map its
// shared file, XDG_RUNTIME_DIR/dconf/user (or one under the cache folder).
constexpr auto kSettingsInMemory = "memory";

// What Qt says of the runtime folder it could not make under kNoFolderHere, dropped;
// everything else goes to the handler that was in place before.
QtMessageHandler handlerBefore = nullptr;

bool namesTheUnmadeRuntimeFolder(const QString& message)
{
    const QString place = QLatin1Char('\'') + QLatin1String(kNoFolderHere) + QLatin1Char('/');
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ") + place)
        || message.startsWith(QLatin1String("QStandardPaths: error creating runtime directory ") + place);
}

void dropUnmadeRuntimeFolderMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The second comes as a critical message, with the system's reason.
    if ((type == QtWarningMsg || type == QtCriticalMsg) && namesTheUnmadeRuntimeFolder(message))
        return;
    handlerBefore(type, context, message);
}

std::optional<std::string> environment(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name).toStdString();
}

// As libdbus looks for the bus of a systemd user session when no address is given.
bool hasBusSocket(const std::string& runtimeDir)
{
    struct stat status {};
    const std::string path = runtimeDir + "/bus";
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

} // namespace

std::string LoginRuntimeDir()
{
    return "/run/user/" + std::to_string(::geteuid());
}

bool IsPrivateRuntimeDir(const std::string& path)
{
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

QuietSessionStart::QuietSessionStart(const std::string& loginRuntimeDir)
{
    std::string runtimeDir = environment("XDG_RUNTIME_DIR").value_or(std::string());
    if (!IsPrivateRuntimeDir(runtimeDir)) {
        // An unusable value (a missing folder Qt would create, one open to others) is
        // dropped, as Qt would drop it.
        if (IsPrivateRuntimeDir(loginRuntimeDir)) {
            runtimeDir = loginRuntimeDir;
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtimeDir));
        } else {
            runtimeDir.clear();
            qunsetenv("XDG_RUNTIME_DIR");
            tmpdir_ = environment("TMPDIR");
            tmpdirReplaced_ = true;
            qputenv("TMPDIR", kNoFolderHere);
            // Qt then says that it has no runtime folder and could not make one there:
            // the intended outcome, not news for the user.
            Q_ASSERT(handlerBefore == nullptr);
            handlerBefore = qInstallMessageHandler(dropUnmadeRuntimeFolderMessages);
        }
    }
    qputenv("GSETTINGS_BACKEND", kSettingsInMemory);
    qputenv("NO_AT_BRIDGE", "1");
    if (environment("DBUS_SESSION_BUS_ADDRESS").value_or(std::string()).empty()
        && (runtimeDir.empty() || !hasBusSocket(runtimeDir)))
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}

QuietSessionStart::~QuietSessionStart()
{
    if (!tmpdirReplaced_)
        return;
    qInstallMessageHandler(handlerBefore);
    handlerBefore = nullptr;
    if (tmpdir_)
        qputenv("TMPDIR", QByteArray::fromStdString(*tmpdir_));
    else
        qunsetenv("TMPDIR");
}

} // namespace lorvane::toolkit
