#pragma once
// Qt 6.4 on Wayland handles each window's frame callbacks on a thread of its own, and a
// callback already under way when its window hides goes on running on that window. A
// window destroyed the moment it hides can be freed under it, which corrupts memory: a
// main window that no longer repaints, or a crash at the end. So windows are hidden
// first and destroyed a moment later. The callback itself takes microseconds; the grace
// covers the thread being kept off the processor on a loaded machine.
// Shown by: e2e_wayland, with a preload that holds the frame thread 40 ms inside its
// callback (it failed 5 times in 10 without the grace); toolkit_application and
// toolkit_open_dialog test that windows end hidden and go later. It can go once Qt's
// Wayland plugin (6.4 in Debian 12) stops a window's frame callbacks before the window is
// destroyed; TForm::closeEvent and TOpenDialog's end then destroy at once again.

#include <chrono>

namespace lorvane::toolkit {

inline constexpr std::chrono::milliseconds kWindowEndGrace{250};

// Hides every top-level window and, when they were shown on Wayland, waits out the grace
// before returning, so that they can then be destroyed at once.
void HideWindowsBeforeTheirEnd();

} // namespace lorvane::toolkit
