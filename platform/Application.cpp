/*
 * Passes message boxes to the front end's handler, and turns what an event handler throws into an
 * error report or a request to quit.
 */
#include "Application.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "ErrorReport.h"

namespace tkx::platform {
namespace {

// Built on first use, so setting a handler does not depend on the order of static initialisation.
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
        std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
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
        // Reports a std::exception itself; EndOfProgram is not one, so it passes through to the
        // catch below.
        RunDuringCreation(handler);
    } catch (const EndOfProgram& end) {
        quit(end.status);
    }
}

}  // namespace tkx::platform
