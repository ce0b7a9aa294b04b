#include "Placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace tkx::qt {

QPoint PlaceOnScreen(QPoint position, QSize size) {
    const QScreen* screen = QGuiApplication::screenAt(position);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return position;
    const QRect area = screen->availableGeometry();
    const auto fit = [](int at, int length, int start, int room) {
        if (at + length > start + room) at = start + room - length;
        return at < start ? start : at;
    };
    return {fit(position.x(), size.width(), area.x(), area.width()),
            fit(position.y(), size.height(), area.y(), area.height())};
}

}  // namespace tkx::qt
