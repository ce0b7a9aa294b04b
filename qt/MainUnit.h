#pragma once
// The selector window on Qt: the 'Mech list and the button that patches the file. It only shows
// the catalogue and calls the record's load and save; the logic lives in config/.

#include <QList>
#include <QSize>
#include <QWidget>

class QComboBox;
class QFrame;
class QPushButton;

namespace tkx::qt {

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    // Builds the form, fills the list and runs Start. A missing file ends the program from
    // here (platform::EndOfProgram), before the window is ever shown; a failed load is reported
    // and leaves the button disabled, so that an incomplete record is never written.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The form's controls, owned by the window.
    QFrame* Panel = nullptr;
    QComboBox* MechList = nullptr;
    QPushButton* OK = nullptr;

    // The list's selection position: the catalogue row its text names, or -1. It follows every
    // change of the text, typed or not.
    [[nodiscard]] int MechListPosition() const;

  public slots:
    void Start();
    // Saves the chosen 'Mech, confirms, and ends the program.
    void OKClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void Step(int row);
    void Complete(int typedLength);
    void FollowText();
    void ListClosed();
    void FitToFrame();
    void TakeWindowSize();

    bool inKey_ = false;
    QSize frame_;          // the frame the window was last fitted to
    bool framed_ = false;  // a window manager has framed the window
    QList<QSize> asked_;   // the sizes the form and the fit asked for
    bool userSized_ = false;
    QPoint placed_;  // where the frame was put at first
};

}  // namespace tkx::qt
