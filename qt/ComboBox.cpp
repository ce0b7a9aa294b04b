#include "ComboBox.h"

#include <algorithm>

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace tkx::qt {
namespace {

// The open list's highlight is its cursor: its own handling of keys and the pointer (moving,
// pressing, dragging) moves only that, and the list takes the cursor's row as its choice where
// a key or a release chooses it.
class ChoiceSelection : public QItemSelectionModel {
  public:
    using QItemSelectionModel::QItemSelectionModel;

    bool moving = false;  // the open list is handling a key or the pointer

    void setCurrentIndex(const QModelIndex& index, SelectionFlags) override {
        QItemSelectionModel::setCurrentIndex(index, NoUpdate);
    }

    void select(const QModelIndex& index, SelectionFlags command) override {
        select(QItemSelection(index, index), command);
    }

    void select(const QItemSelection& selection, SelectionFlags command) override {
        if (!moving) QItemSelectionModel::select(selection, command);
    }
};

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return true;
        default:
            return false;
    }
}

// Draws the rows as the list's own delegate does, with the cursor's row as the highlighted one.
class CursorHighlight : public QAbstractItemDelegate {
  public:
    CursorHighlight(QAbstractItemDelegate& drawn, QAbstractItemView& view, int rowHeight)
        : QAbstractItemDelegate(&view), drawn_(drawn), view_(view), rowHeight_(rowHeight) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem row(option);
        row.state.setFlag(QStyle::State_Selected, index == view_.currentIndex());
        drawn_.paint(painter, row, index);
    }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override {
        QSize size = drawn_.sizeHint(option, index);
        size.setHeight(std::max(size.height(), rowHeight_));
        return size;
    }

  private:
    QAbstractItemDelegate& drawn_;
    QAbstractItemView& view_;
    int rowHeight_;
};

}  // namespace

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    QAbstractItemView& rows = *view();
    QItemSelectionModel* theirs = rows.selectionModel();
    auto* choice = new ChoiceSelection(model(), &rows);
    choice_ = choice;
    rows.setSelectionModel(choice);
    theirs->deleteLater();  // the view leaves the model it made to whoever replaces it
    // What the list's own selection model told: the row the cursor moved to.
    connect(choice, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& row) {
        if (!row.isValid()) return;
        emit highlighted(row.row());
        emit textHighlighted(itemText(row.row()));
    });
    connect(choice, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { FollowSelection(selected); });
    connect(this, &QComboBox::currentIndexChanged, this, &ComboBox::SelectChosen);

    // The list's popup, which any way of closing the list hides, and the list's own input, after
    // the popup's filters so that this one comes first.
    rows.parentWidget()->installEventFilter(this);
    rows.installEventFilter(this);
    rows.viewport()->installEventFilter(this);
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!view()->isVisible()) LayOutRows(false);
    });
}

// The rows come back before the list is opened: the popup's height is that of its rows. The
// delegate is wrapped only now, once the list is made editable or not: Qt picks its own delegate
// by that, and leaves one that is not its own alone.
void ComboBox::showPopup() {
    QAbstractItemView& rows = *view();
    if (dynamic_cast<CursorHighlight*>(rows.itemDelegate()) == nullptr) {
        rows.setItemDelegate(new CursorHighlight(*rows.itemDelegate(), rows, rowHeight_));
    }
    LayOutRows(true);
    QComboBox::showPopup();
    if (!view()->isVisible()) LayOutRows(false);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView& rows = *view();
    if (event->type() == QEvent::Hide && watched == rows.parentWidget()) LayOutRows(false);
    // F4, Alt+Up, Alt+Down and Tab close the open list with the row its arrows highlight, as
    // Enter does; Qt's own popup takes them for Escape, or not at all.
    if (event->type() == QEvent::KeyPress && (watched == &rows || watched == rows.viewport())) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool alt = key.modifiers().testFlag(Qt::AltModifier);
        const bool tab = (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
                         !key.modifiers().testFlag(Qt::ControlModifier) && !alt;
        if (key.key() == Qt::Key_F4 || tab ||
            (alt && (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down))) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(watched, &enter);
            // Tab then goes on to the next control, Shift+Tab to the one before.
            if (tab) {
                QKeyEvent next(QEvent::KeyPress, key.key(), key.modifiers());
                QCoreApplication::sendEvent(this, &next);
            }
            return true;
        }
        // Home, End, Left and Right move in the field's text, the highlight staying where it
        // is, as in Windows' own drop-down; Qt's list would move its highlight with them.
        if (!alt && (key.key() == Qt::Key_Home || key.key() == Qt::Key_End ||
                     key.key() == Qt::Key_Left || key.key() == Qt::Key_Right)) {
            if (lineEdit() != nullptr) QCoreApplication::sendEvent(lineEdit(), event);
            return true;
        }
        // Enter with no row highlighted (the typed text names none) closes the list all the
        // same, choosing nothing; Qt's popup would stay open.
        if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
            !rows.currentIndex().isValid()) {
            hidePopup();
            return true;
        }
    }
    auto& choice = static_cast<ChoiceSelection&>(*choice_);
    if ((watched == &rows || watched == rows.viewport()) && IsInput(event->type()) &&
        !choice.moving) {
        // Handed on as it came, through the popup's filters, with the selection held.
        const QScopedValueRollback moving(choice.moving, true);
        QCoreApplication::sendEvent(watched, event);
        return true;
    }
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

// The chosen row alone is selected; none where nothing is chosen.
void ComboBox::SelectChosen() {
    auto& selection = static_cast<ChoiceSelection&>(*choice_);
    const QScopedValueRollback choosing(selection.moving, false);
    const QModelIndexList now = selection.selectedIndexes();
    if (currentIndex() < 0) {
        if (!now.isEmpty()) selection.clearSelection();
        return;
    }
    const QModelIndex chosen = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    if (now.size() == 1 && now.first() == chosen) return;
    selection.select(chosen, QItemSelectionModel::ClearAndSelect);
}

// A row newly selected is chosen; anything else (a row unselected, several selected) comes back
// to the choice.
void ComboBox::FollowSelection(const QItemSelection& selected) {
    for (const QModelIndex& row : selected.indexes()) {
        if (row.row() != currentIndex()) {
            setCurrentIndex(row.row());
            break;
        }
    }
    SelectChosen();
}

}  // namespace tkx::qt
