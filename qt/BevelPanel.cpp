/*
 * Paints its own border in place of QFrame's and keeps its contents clear of it.
 */
#include "BevelPanel.h"

#include <qdrawutil.h>
#include <QPainter>

namespace tkx::qt {

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    // One pixel a side for each bevel paintEvent draws.
    setContentsMargins(2, 2, 2, 2);
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), /*sunken=*/false, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/true, 1);
}

}  // namespace tkx::qt
