#pragma once

#include <QIcon>
#include <QPixmap>

#include <vector>

namespace lorvane::toolkit {

// An icon that shows, at each size it was drawn at, that drawing itself, and at any
// other size the scalable picture (or, without one, the nearest drawing scaled). A
// plain QIcon would scale one of them for every size: the SVG engine keeps a single
// added picture per mode and state, and the pixmap engine scales its pictures instead
// of drawing the SVG.
QIcon DrawnSizesIcon(const QIcon& scalable, const std::vector<QPixmap>& drawn);

} // namespace lorvane::toolkit
