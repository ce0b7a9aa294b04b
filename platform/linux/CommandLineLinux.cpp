// Standard streams and the current folder on Linux.

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "CommandLine.h"
#include "IoError.h"

namespace tkx::platform {

void WriteStandard(StandardStream stream, std::string_view text) {
    const bool output = stream == StandardStream::Output;
    std::FILE* file = output ? stdout : stderr;
    // Cleared first, so that a code left by an earlier call is not reported; EIO stands in if the
    // failure sets none.
    errno = 0;
    // The flush brings out here a failure that buffering would otherwise hide.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        const int code = errno != 0 ? errno : EIO;
        std::clearerr(file);
        throw IoError::FromErrno(output ? "standard output" : "standard error", "cannot write",
                                 code);
    }
}

// The folder belongs to the process: relative paths in every thread start from it afterwards.
void ChangeCurrentFolder(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0) {
        throw IoError::FromErrno(folder, "cannot change to this folder", errno);
    }
}

}  // namespace tkx::platform
