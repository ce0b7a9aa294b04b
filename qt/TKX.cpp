// TKX: start-up. Creates the selector window and runs the message loop; every way out ends
// with exit status 0, except a start without a display, which ends with 1.

#include <QApplication>
#include <optional>

#include "Application.h"
#include "Display.h"
#include "ErrorReport.h"
#include "MainUnit.h"
#include "MessageBoxes.h"
#include "Texts.h"

int main(int argc, char* argv[]) {
    // TKX takes no arguments, and Qt gets none either: its own options (-reverse,
    // -qwindowtitle, -qwindowgeometry, ...) would change the window.
    char fallbackName[] = "TKX";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    std::optional<QApplication> application;
    tkx::qt::OpenDisplay([&] { application.emplace(qtArgc, qtArgv); }, tkx::config::NoDisplayText);

    tkx::platform::SetApplicationTitle(tkx::platform::ApplicationTitleFor(
        QCoreApplication::applicationFilePath().toUtf8().toStdString()));
    tkx::qt::UseQtMessageBoxes();
    try {
        tkx::qt::TMainForm MainForm;
        MainForm.show();
        return QApplication::exec();
    } catch (const tkx::platform::EndOfProgram& end) {
        return end.status;
    }
}
