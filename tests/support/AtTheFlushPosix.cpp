// On Linux the flush is fsync(), which this test program defines over the C library's: the
// save's calls, linked into the program, come here first.

#include <dlfcn.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "AtTheFlush.h"
#include "Support.h"

namespace test {
namespace {

std::function<int()>* armed = nullptr;
bool met = false;

}  // namespace

struct AtTheFlush::Meeting {
    std::function<int()> act;
};

AtTheFlush::AtTheFlush(std::function<int()> act)
    : meeting_(std::make_unique<Meeting>(Meeting{std::move(act)})) {
    if (armed != nullptr) throw std::logic_error("one meeting at a time");
    met = false;
    armed = &meeting_->act;
}

AtTheFlush::~AtTheFlush() {
    armed = nullptr;
}

bool AtTheFlush::Met() const {
    return met;
}

int DriveFailure() {
    return EIO;
}

int EditorSaves(const std::filesystem::path& name, const std::string& bytes) {
    const std::filesystem::path temp = name.parent_path() / "editor.tmp";
    WriteBytes(temp, bytes);
    std::error_code ec;
    std::filesystem::rename(temp, name, ec);
    return ec.value();
}

}  // namespace test

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    // Taken once: what the act itself flushes goes straight through.
    if (std::function<int()>* act = std::exchange(test::armed, nullptr)) {
        test::met = true;
        if (const int error = (*act)(); error != 0) {
            errno = error;
            return -1;
        }
    }
    return real(fd);
}
