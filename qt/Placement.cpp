/*
 * Hands the chosen screen's available area and the wanted rectangle to PlaceInArea, and returns
 * the corner it gives.
 */
#include "Placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "ScreenRect.h"

namespace tkx::qt {

QPoint PlaceOnScreen(QPoint position, QSize size) {
    const QScreen* screen = QGuiApplication::screenAt(position);
    // A position on no screen uses the primary one; with no screens, it is returned unchanged.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return position;
    const QRect area = screen->availableGeometry();
    const platform::ScreenRect placed =
        platform::PlaceInArea({area.x(), area.y(), area.width(), area.height()},
                              {position.x(), position.y(), size.width(), size.height()});
    return {placed.left, placed.top};
}

}  // namespace tkx::qt
