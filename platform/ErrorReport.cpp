#include "ErrorReport.h"

#include <algorithm>
#include <utility>

#include "Application.h"
#include "LowerCase.h"
#include "Utf8.h"

namespace tkx::platform {
namespace {

std::string& Title() {
    static std::string title;
    return title;
}

}  // namespace

std::string ErrorReportText(std::string_view failure) {
    std::string text(failure);
    // Compared unsigned, so a last byte of 0x80 or more, as in UTF-8 letters, also gets the full
    // stop. "failed" becomes "failed.", but "failed!" stays, since "!" sorts before ".".
    if (!text.empty() &&
        static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
        text += '.';
    }
    return text;
}

std::string ApplicationTitleFor(std::string_view programFile) {
    if (const auto slash = programFile.find_last_of("/\\"); slash != std::string_view::npos) {
        programFile.remove_prefix(slash + 1);
    }
    const std::string_view name = programFile.substr(0, programFile.find('.'));
    if (name.empty()) return {};
    // The first character whole, however many bytes it takes. A byte that starts none stays as it
    // is, and so do those after it, which LowerCase leaves as they are too.
    const std::size_t first = std::max<std::size_t>(NextUtf8(name).length, 1);
    return std::string(name.substr(0, first)) + LowerCase(name.substr(first));
}

void SetApplicationTitle(std::string title) {
    Title() = std::move(title);
}

const std::string& ApplicationTitle() {
    return Title();
}

void ReportError(std::string_view failure) {
    ShowMessageBox(ErrorReportText(failure), ApplicationTitle(), StopIcon);
}

}  // namespace tkx::platform
