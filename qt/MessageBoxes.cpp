#include "MessageBoxes.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QString>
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

void ShowQtBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(flags == platform::StopIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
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
