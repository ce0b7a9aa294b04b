#include "Application.h"

#include <iostream>
#include <utility>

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

}  // namespace platform
