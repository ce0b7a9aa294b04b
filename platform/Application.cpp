#include "Application.h"

#include <exception>
#include <iostream>
#include <utility>

#include "ErrorReport.h"

namespace platform {
namespace {

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
    Handler() = std::move(handler);
}

void ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
    if (Handler()) {
        Handler()(text, caption, flags);
    } else {
        std::cerr << caption << ' ' << text << '\n';
    }
}

void EndAtOnce() {
    throw EndOfProgram{0};
}

void RunDuringCreation(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void Dispatch(const std::function<void()>& handler, const std::function<void(int status)>& quit) {
    try {
        RunDuringCreation(handler);
    } catch (const EndOfProgram& end) {
        quit(end.status);
    }
}

}  // namespace platform
