#pragma once
// What the environment must say before Qt starts, so that its start writes nothing.
// Qt 6.4 makes a runtime folder of its own when XDG_RUNTIME_DIR is unusable, libdbus
// autolaunches a bus daemon that writes under HOME, and GTK (under Qt's GTK theme) maps a
// dconf file and starts an accessibility bridge of its own. Shown by: e2e_no_runtime_dir,
// e2e_no_session_bus, e2e_desktop_gnome (each checks that nothing is written), and
// toolkit_session_environment. Each part can go when its library no longer writes there:
// the runtime folder once Qt goes on without one instead of making it, the bus once no
// autolaunch is possible (libdbus built without it), GTK's once Qt's GTK theme is not
// installed or reads no GSettings.

#include <optional>
#include <string>

namespace lorvane::toolkit {

// The runtime folder a login session makes for the effective user: /run/user/<uid>.
std::string LoginRuntimeDir();

// Whether Qt takes path as the runtime folder as it is, creating nothing and warning of
// nothing: a directory (not a link to one) owned by the effective user, mode 0700.
bool IsPrivateRuntimeDir(const std::string& path);

// For as long as it lives, the environment a QApplication can be made in without writing:
//
// - The runtime folder. Without a usable XDG_RUNTIME_DIR, Qt creates one of its own,
//   TMPDIR/runtime-<user>, while the QApplication is made. The login's folder is taken
//   when it qualifies; otherwise XDG_RUNTIME_DIR is unset and, while this object lives,
//   TMPDIR names a place where no folder can be made, so that Qt's attempt fails, and it
//   goes on without a runtime folder. Qt's two warnings of that (no XDG_RUNTIME_DIR, no
//   folder made in the unreachable place) are dropped while this object lives; any other
//   message goes to the handler that was in place.
// - The session bus. With no bus address and no bus socket in the runtime folder, the
//   first use of the bus (the accessibility bridge, the menu bar's global-menu check)
//   would autolaunch a bus daemon, which writes under HOME and outlives the program. The
//   address is then set to one libdbus cannot parse, which fails every connection at once.
//   A given address, or a socket there, is left to libdbus, and a screen reader still
//   reaches the program through it.
// - GTK. Where Qt draws through GTK (its GTK theme under GNOME), GTK reads desktop
//   settings through GSettings, whose dconf backend creates and maps a shared file in
//   the runtime folder: GSETTINGS_BACKEND is set to "memory" for the whole run, as GLib
//   picks its backend at the first use, whenever that comes; on X11, GTK takes the
//   desktop's look from the X settings all the same. GTK would also start an
//   accessibility bridge of its own, which would offer screen readers a second, empty
//   application beside Qt's (and keeps memory it never frees): NO_AT_BRIDGE=1.
//
// Make it before the QApplication, while the program has one thread, and let it go once
// the QApplication exists.
class QuietSessionStart {
public:
    explicit QuietSessionStart(const std::string& loginRuntimeDir = LoginRuntimeDir());
    ~QuietSessionStart();
    QuietSessionStart(const QuietSessionStart&) = delete;
    QuietSessionStart& operator=(const QuietSessionStart&) = delete;

private:
    bool tmpdirReplaced_ = false;
    std::optional<std::string> tmpdir_;  // what TMPDIR said before, if it was set
};

} // namespace lorvane::toolkit
