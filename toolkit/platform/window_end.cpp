#include "window_end.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <thread>

namespace lorvane::toolkit {

void HideWindowsBeforeTheirEnd()
{
    // Hidden windows count too: a dialog that closed just before may be waiting for its
    // own destruction.
    bool hadPlatformWindow = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() == nullptr)
            continue;
        hadPlatformWindow = true;
        window->hide();
    }
    if (hadPlatformWindow && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        std::this_thread::sleep_for(kWindowEndGrace);
}

} // namespace lorvane::toolkit
