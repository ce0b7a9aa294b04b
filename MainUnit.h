#pragma once
// The selector window: the 'Mech list and the button that patches the file. It only shows the
// catalogue and calls the record's load and save; the logic lives in config/.

#include <QWidget>

#include "ui_MainUnit.h"

class TMainForm : public QWidget, public Ui::TMainForm {
    Q_OBJECT
  public:
    // Builds the form, fills the list and runs Start. A missing file ends the program from
    // here (platform::EndOfProgram), before the window is ever shown; a failed load is reported
    // and leaves the button disabled, so that an incomplete record is never written.
    explicit TMainForm(QWidget* parent = nullptr);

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
