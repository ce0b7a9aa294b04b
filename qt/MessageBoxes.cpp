#include "MessageBoxes.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSpacerItem>
#include <QString>
#include <algorithm>
#include <string_view>

#include "Application.h"
#include "ErrorReport.h"

namespace tkx::qt {
namespace {

QString ToQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Without an owner a box is transient for Qt's hidden group leader, and window managers place
// it by the screen, away from the window.
QPointer<QWidget> boxOwner;

// Room the window manager takes from a caption: its buttons and icon on the same bar.
constexpr int CaptionBarRoom = 120;

// A box stands over its window, one of no window (the missing file's, before the window) in the
// middle of the work area, as in the Win32 window. Where the window is not shown yet (a failed
// load's box) or there is none, Qt places a box by the size it had before its show event set
// its final one, too high: placed again once that size is known, before it maps.
class Box : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        // Over a window on the screen, Qt and the window manager place it well.
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        if (screen() == nullptr || (owner != nullptr && owner->isVisible())) return;
        const QRect work = screen()->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(owner != nullptr ? owner->frameGeometry().center() : work.center());
        move(std::clamp(frame.left(), work.left(),
                        std::max(work.left(), work.right() - frame.width())),
             std::clamp(frame.top(), work.top(),
                        std::max(work.top(), work.bottom() - frame.height())));
    }
};

void ShowQtBox(std::string_view text, std::string_view caption, unsigned flags) {
    Box box(flags == platform::StopIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
            ToQString(caption), ToQString(text), QMessageBox::Ok, boxOwner.data());
    box.setWindowModality(Qt::ApplicationModal);
    // Qt sizes a box by its text; a short text under a long caption would have it cut.
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const int captionWidth = QFontMetrics(captionFont).horizontalAdvance(box.windowTitle());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(captionWidth + CaptionBarRoom, 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
}

}  // namespace

void UseQtMessageBoxes() {
    platform::SetMessageBoxHandler(ShowQtBox);
}

void SetBoxOwner(QWidget& window) {
    boxOwner = &window;
}

}  // namespace tkx::qt
