// TKX: start-up. Creates the selector window and runs the message loop; every way out ends
// with exit status 0, except a start without a display, which ends with 1. --help and --version
// answer in the terminal before any display is looked for.

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "Application.h"
#include "CommandLine.h"
#include "Display.h"
#include "ErrorReport.h"
#include "IoError.h"
#include "MainUnit.h"
#include "MessageBoxes.h"
#include "Texts.h"

namespace {

constexpr std::string_view Help =
    "Usage: TKX [--help | --version]\n"
    "Chooses, in a window, the custom 'Mech in the game's configuration file\n"
    "\"mw2prm.cfg\" in the current folder, its name in any letter case; start it in\n"
    "the game's folder. tkx-select does the same in a terminal.\n"
    "\n"
    "Options:\n"
    "  --help      show this help (also -h)\n"
    "  --version   show the version\n"
    "Any other argument is ignored.\n";

// The answer to --help or --version as the first argument, if that is what was given.
std::optional<std::string> Answer(int argc, char* argv[]) {
    if (argc < 2 || argv[1] == nullptr) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") return std::string(Help);
    if (first == "--version") return std::string("TKX ") + TKX_VERSION + '\n';
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const auto answer = Answer(argc, argv)) {
        try {
            tkx::platform::WriteStandard(tkx::platform::StandardStream::Output, *answer);
            return 0;
        } catch (const tkx::platform::IoError& e) {
            std::fprintf(stderr, "TKX: %s\n", e.what());
            return 1;
        }
    }
    // The window takes no arguments, and Qt gets none either: its own options (-reverse,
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
