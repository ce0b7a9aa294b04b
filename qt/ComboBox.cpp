#include "ComboBox.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QListView>

namespace platform {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    // The list's popup, which any way of closing the list hides.
    view()->parentWidget()->installEventFilter(this);
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!view()->isVisible()) LayOutRows(false);
    });
}

// The rows come back before the list is opened: the popup's height is that of its rows.
void ComboBox::showPopup() {
    LayOutRows(true);
    QComboBox::showPopup();
    if (!view()->isVisible()) LayOutRows(false);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == view()->parentWidget()) LayOutRows(false);
    return QComboBox::eventFilter(watched, event);
}

// A hidden row of a list view has no place: Qt's accessible rows report an empty rectangle.
void ComboBox::LayOutRows(bool laidOut) {
    auto* rows = qobject_cast<QListView*>(view());
    if (rows == nullptr) return;
    for (int row = 0; row < count(); ++row) {
        if (rows->isRowHidden(row) == laidOut) rows->setRowHidden(row, !laidOut);
    }
}

}  // namespace platform
