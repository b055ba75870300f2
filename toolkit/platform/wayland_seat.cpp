/*
 * Decides, ahead of Qt's start, whether input methods are to be switched off through the
 * environment. The platform is predicted from the arguments and variables, and only when Wayland
 * comes first is a short-lived connection opened to look for a seat among the compositor's
 * globals. That check has three outcomes, and only a definite "no seat" changes QT_IM_MODULE.
 */
#include "wayland_seat.h"

#include <QByteArray>
#include <QtGlobal>

#include <wayland-client.h>

#include <cstring>

namespace lorvane::toolkit {
namespace {

QByteArray platformArgument(int argc, const char* const* argv)
{
    QByteArray platform;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        // Dropping one dash makes "--platform" match the same test as "-platform".
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        // Qt takes the last one given.
        if (argument == "-platform" && i + 1 < argc)
            platform = argv[++i];
    }
    return platform;
}

void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

// libwayland aborts on an event whose handler is null, so removals need this empty one.
void noteGlobalRemoved(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{noteGlobal, noteGlobalRemoved};

} // namespace

bool WaylandComesFirst(int argc, const char* const* argv)
{
    QByteArray platforms = platformArgument(argc, argv);
    if (platforms.isEmpty())
        platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    // "wayland", "wayland-egl", "wayland:options", "wayland;xcb": the first one tried.
    return platforms.startsWith("wayland");
}

std::optional<bool> WaylandSeatOffered()
{
    // Connecting here would use up the inherited socket and unset the variable, leaving Qt nothing
    // to connect with.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return std::nullopt;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return std::nullopt;
    bool seat = false;
    std::optional<bool> offered;
    if (wl_registry* registry = wl_display_get_registry(display)) {
        wl_registry_add_listener(registry, &kRegistryListener, &seat);
        // The compositor announces its globals before it answers the round trip.
        if (wl_display_roundtrip(display) >= 0)
            offered = seat;
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return offered;
}

void KeepInputMethodsOffSeatlessWayland(int argc, const char* const* argv)
{
    // Empty is as unset to Qt; "wayland" names the context itself.
    const QByteArray chosen = qgetenv("QT_IM_MODULE");
    if (!chosen.isEmpty() && chosen != "wayland")
        return;
    if (!WaylandComesFirst(argc, argv))
        return;
    // An empty optional is not equal to false, so an unknown answer leaves the variable alone.
    if (WaylandSeatOffered() == false)
        qputenv("QT_IM_MODULE", "none");
}

} // namespace lorvane::toolkit
