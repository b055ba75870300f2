#pragma once
// Qt 6.4 on Wayland handles each window's frame callbacks on a thread of its own, and a
// callback already under way when its window hides goes on running on that window. A
// window destroyed the moment it hides can be freed under it, which corrupts memory: a
// main window that no longer repaints, or a crash at the end. So windows are hidden
// first and destroyed a moment later. The callback itself takes microseconds; the grace
// covers the thread being kept off the processor on a loaded machine.

#include <chrono>

namespace lorvane::toolkit {

inline constexpr std::chrono::milliseconds kWindowEndGrace{250};

// Hides every top-level window and, when they were shown on Wayland, waits out the grace
// before returning, so that they can then be destroyed at once.
void HideWindowsBeforeTheirEnd();

} // namespace lorvane::toolkit
