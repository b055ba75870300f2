#pragma once
// Qt 6.4's Wayland input context dies on a compositor that offers text input but no seat
// (a headless one): the first text field that paints or takes the focus asks the seat's
// text input for its state through a null pointer. With no seat nothing can be typed, so
// there input methods are left out, before Qt starts.
// Shown by: e2e_wayland_seatless (the dialog on a headless Weston); toolkit_wayland_seat
// tests the seat check itself. It can go once the Qt the program builds with (Debian 12's
// 6.4 today) checks for a seat there: e2e_wayland_seatless passes with the call to
// KeepInputMethodsOffSeatlessWayland taken out of TApplication.

#include <optional>

namespace lorvane::toolkit {

// Whether Qt, started with these arguments in the present environment, tries Wayland
// first: as a -platform argument says, else QT_QPA_PLATFORM, else Wayland when a Wayland
// display or session is named.
bool WaylandComesFirst(int argc, const char* const* argv);

// Whether the compositor the environment names offers a seat; nothing when none can be
// reached, or when the connection was handed over (WAYLAND_SOCKET) and is Qt's alone.
std::optional<bool> WaylandSeatOffered();

// Sets QT_IM_MODULE to "none" when Qt will start on Wayland, the compositor has no seat,
// and QT_IM_MODULE leaves the choice to Qt (unset or empty) or names its Wayland context. A seat that comes
// later finds no input method. Call before the QApplication, while the program has one
// thread.
void KeepInputMethodsOffSeatlessWayland(int argc, const char* const* argv);

} // namespace lorvane::toolkit
