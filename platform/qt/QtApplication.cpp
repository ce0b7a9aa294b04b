/*
 * Routes the program's message boxes to Qt: UseQtMessageBoxes installs ShowQtBox as the handler,
 * which converts the UTF-8 texts and returns once the user has closed the box.
 */
#include "QtApplication.h"

#include <QMessageBox>
#include <QString>
#include <string_view>

#include "platform/Application.h"
#include "platform/ErrorReport.h"

namespace platform {
namespace {

QString ToQString(std::string_view utf8) {
    // The size goes along because a string_view need not end in a null.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

void ShowQtBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(flags == StopIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
                    ToQString(caption), ToQString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void UseQtMessageBoxes() {
    SetMessageBoxHandler(ShowQtBox);
}

}  // namespace platform
