#pragma once

#include <QObject>

#include <functional>

namespace lorvane::toolkit {

using TObject = QObject;

// An event handler: takes the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

} // namespace lorvane::toolkit
