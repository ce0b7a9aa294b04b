#include "PosixSupport.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "Support.h"

namespace test {

namespace fs = std::filesystem;

uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}
gid_t UnprivilegedGid() {
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

std::vector<std::string> AsUnprivileged(std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(UnprivilegedUid()),
                                        "--regid=" + std::to_string(UnprivilegedGid()),
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void Must(const std::vector<std::string>& argv) {
    const RunResult r = Run(argv);
    if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

FuseDrive::FuseDrive(const fs::path& image, const fs::path& folder, std::vector<std::string> mkfs,
                     std::vector<std::string> mount, bool blockDevice)
    : folder_(folder) {
    std::string source = image.string();
    fs::create_directories(folder);
    Must({"truncate", "-s", "16M", source});
    mkfs.push_back(source);
    Must(mkfs);
    if (blockDevice) {
        const RunResult loop = Run({"losetup", "-f", "--show", source});
        if (loop.status != 0) throw std::runtime_error("losetup: " + loop.err);
        source = device_ = loop.out.substr(0, loop.out.find('\n'));
    }
    mount.insert(mount.end(), {source, folder.string()});
    try {
        Must(mount);
    } catch (...) {
        if (!device_.empty()) Run({"losetup", "-d", device_});
        throw;
    }
}

FuseDrive::~FuseDrive() {
    ::umount2(folder_.c_str(), MNT_DETACH);
    if (!device_.empty()) Run({"losetup", "-d", device_});
}

}  // namespace test
