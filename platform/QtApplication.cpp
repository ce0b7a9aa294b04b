/*
 * Connects the message box and event handler services to Qt. Report turns a std::exception into an
 * error box and lets EndOfProgram through; Dispatch catches that and asks Qt's loop to exit, while
 * RunDuringCreation leaves it to its caller.
 */
#include "QtApplication.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <exception>
#include <string_view>

#include "Application.h"
#include "ErrorReport.h"

namespace platform {
namespace {

// Error texts carry file names, which are in the system's own encoding.
QString ToQString(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void ShowQtBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(flags == StopIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
                    ToQString(caption), ToQString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Runs a nested event loop until the box is dismissed, so other events can be handled
    // meanwhile.
    box.exec();
}

void Report(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

}  // namespace

void UseQtMessageBoxes() {
    SetMessageBoxHandler(ShowQtBox);
}

void RunDuringCreation(const std::function<void()>& handler) {
    Report(handler);
}

void Dispatch(const std::function<void()>& handler) {
    try {
        Report(handler);
    } catch (const EndOfProgram& end) {
        // This only asks the loop to end; Dispatch itself still returns normally.
        QCoreApplication::exit(end.status);
    }
}

}  // namespace platform
