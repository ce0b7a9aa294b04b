#pragma once
// A combo box whose list's selection is its choice, open or closed: the open list's highlight
// moves without touching it, and a row selected from outside (a screen reader's action on an
// item) is chosen. Its rows are laid out only while its list is open. Closed, they lie nowhere,
// so that an assistive tool asking a row where it is gets no place, rather than the place the row
// would have in a list that is not on the screen.

#include <QComboBox>

class QItemSelection;
class QItemSelectionModel;

namespace tkx::qt {

class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit ComboBox(QWidget* parent = nullptr);

    void showPopup() override;

    // The open list's rows are at least pixels high; taller where the font needs it.
    void SetRowHeight(int pixels) { rowHeight_ = pixels; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void LayOutRows(bool laidOut);
    void SelectChosen();
    void FollowSelection(const QItemSelection& selected);

    QItemSelectionModel* choice_ = nullptr;  // the list's, which holds its choice
    int rowHeight_ = 0;
};

}  // namespace tkx::qt
