#include "Display.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace tkx::qt {
namespace {

std::string_view noDisplayText;

[[noreturn]] void NoDisplay() {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(noDisplayText.size()), noDisplayText.data());
    std::fflush(stderr);
    // Nothing has been opened or written yet; Qt's half-made state is not worth unwinding.
    std::_Exit(1);
}

// Qt's messages while it opens the display: kept back, since a failure is told in one line of
// our own, and passed on once the display is open.
std::vector<std::pair<QtMsgType, QString>> heldMessages;
QtMessageHandler previousHandler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) NoDisplay();
    heldMessages.emplace_back(type, qFormatLogMessage(type, context, message));
}

}  // namespace

void OpenDisplay(const std::function<void()>& create, std::string_view noDisplay) {
    noDisplayText = noDisplay;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (!x11 && !wayland) NoDisplay();
        if (!x11) qputenv("QT_QPA_PLATFORM", "wayland");
    }
    heldMessages.clear();
    previousHandler = qInstallMessageHandler(HoldMessage);
    create();
    qInstallMessageHandler(previousHandler);
    for (const auto& [type, message] : std::exchange(heldMessages, {})) {
        if (previousHandler != nullptr) {
            previousHandler(type, QMessageLogContext(), message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    }
}

}  // namespace tkx::qt
