#pragma once
// The one failure type of the file layer: which file, which step, and the system's reason.

#include <stdexcept>
#include <string>

namespace tkx::platform {

class IoError : public std::runtime_error {
  public:
    // step reads as a clause after the file name: "cannot open for reading".
    IoError(std::string file, std::string step, std::string reason, int code = 0);

    // reason is strerror(code).
    [[nodiscard]] static IoError FromErrno(std::string file, std::string step, int code);

    // A refusal for another program's act on the file (it replaced or changed the file while
    // TKX saved), not for a failure of the system: the file as it is now can be loaded again.
    [[nodiscard]] static IoError ByAnotherProgram(std::string file, std::string step,
                                                  std::string reason);

    [[nodiscard]] const std::string& File() const noexcept { return file_; }
    [[nodiscard]] const std::string& Step() const noexcept { return step_; }
    [[nodiscard]] const std::string& Reason() const noexcept { return reason_; }
    // The system's code behind the failure (errno on POSIX, GetLastError() on Windows), or 0
    // when the program itself refused.
    [[nodiscard]] int Code() const noexcept { return code_; }
    // Whether another program's act on the file, not the system, refused the step.
    [[nodiscard]] bool AnotherProgramActed() const noexcept { return anotherProgram_; }

  private:
    std::string file_;
    std::string step_;
    std::string reason_;
    int code_;
    bool anotherProgram_ = false;
};

}  // namespace tkx::platform
