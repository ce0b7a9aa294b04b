#include "ErrorReport.h"

#include <utility>

#include "Application.h"

namespace platform {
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
    std::string title(programFile.substr(0, programFile.find('.')));
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    }
    return title;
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

}  // namespace platform
