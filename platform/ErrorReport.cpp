#include "ErrorReport.h"

#include <utility>

#include "Application.h"
#include "LowerCase.h"

namespace tkx::platform {
namespace {

std::string& Title() {
    static std::string title;
    return title;
}

}  // namespace

std::string ErrorReportText(std::string_view failure) {
    std::string text(failure);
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
    // The first character whole, however many bytes it takes.
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xc0u) == 0x80u) {
        ++first;
    }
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
