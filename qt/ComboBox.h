#pragma once
// A combo box whose rows are laid out only while its list is open. Closed, they lie nowhere, so
// that an assistive tool asking a row where it is gets no place, rather than the place the row
// would have in a list that is not on the screen.

#include <QComboBox>

namespace platform {

class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit ComboBox(QWidget* parent = nullptr);

    void showPopup() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void LayOutRows(bool laidOut);
};

}  // namespace platform
