#pragma once
// Where a window goes on the screen, on Qt.

#include <QPoint>
#include <QSize>

namespace tkx::qt {

// The position for a window of outer size at position on the screen there: moved only as far as
// needed for it to lie inside the screen's available area, and kept where it already does.
[[nodiscard]] QPoint PlaceOnScreen(QPoint position, QSize size);

}  // namespace tkx::qt
