#pragma once
// The selector window on Qt: the 'Mech list and the button that patches the file. It only shows
// the catalogue and calls the record's load and save; the logic lives in config/.

#include <QWidget>

class QComboBox;
class QFrame;
class QPushButton;

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    // Builds the form, fills the list and runs Start. A missing file ends the program from
    // here (platform::EndOfProgram), before the window is ever shown; a failed load is reported
    // and leaves the button disabled, so that an incomplete record is never written.
    explicit TMainForm(QWidget* parent = nullptr);

    // The form's controls, owned by the window.
    QFrame* Panel = nullptr;
    QComboBox* MechList = nullptr;
    QPushButton* OK = nullptr;

    // The catalogue row the list's text field shows, or -1 when its text names no row.
    [[nodiscard]] int MechListPosition() const;

  public slots:
    // Loads the record.
    void Start();
    // Saves the chosen 'Mech, confirms, and ends the program.
    void OKClick();

  protected:
    void moveEvent(QMoveEvent* event) override;

  private:
    bool fitted_ = false;
};
