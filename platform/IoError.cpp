#include "IoError.h"

#include <cstring>
#include <utility>

namespace tkx::platform {

// The base class is initialised first, so the message is joined before the strings are moved from.
IoError::IoError(std::string file, std::string step, std::string reason, int code)
    : std::runtime_error(file + ": " + step + ": " + reason),
      file_(std::move(file)),
      step_(std::move(step)),
      reason_(std::move(reason)),
      code_(code) {}

IoError IoError::FromErrno(std::string file, std::string step, int code) {
    std::string reason = std::strerror(code);
    return IoError(std::move(file), std::move(step), std::move(reason), code);
}

IoError IoError::ByAnotherProgram(std::string file, std::string step, std::string reason) {
    IoError error(std::move(file), std::move(step), std::move(reason));
    error.anotherProgram_ = true;
    return error;
}

}  // namespace tkx::platform
