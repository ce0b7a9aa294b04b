// hold_drives KIND...: mounts a drive of each kind (exfat, ext4, ntfs, fat) as the tests mount
// them, says "mounted", and waits to be killed, as a test that runs into its time limit waits.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PosixSupport.h"
#include "Support.h"

namespace {

using Commands = std::pair<std::vector<std::string>, std::vector<std::string>>;  // mkfs, mount

const std::map<std::string, Commands> Kinds = {
    {"exfat", {{"mkfs.exfat"}, {"mount.exfat-fuse"}}},
    {"ext4", {{"mkfs.ext4", "-q"}, {"mount"}}},
    {"ntfs", {{"mkfs.ntfs", "-F", "-Q"}, {"ntfs-3g"}}},
    {"fat", {{"mkfs.fat"}, {"fusefat", "-o", "rw+"}}},
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const test::ScratchDir dir;
        std::list<test::FuseDrive> drives;
        for (int i = 1; i < argc; ++i) {
            const auto kind = Kinds.find(argv[i]);
            if (kind == Kinds.end()) {
                std::fprintf(stderr, "hold_drives: no drive of the kind %s\n", argv[i]);
                return 2;
            }
            drives.emplace_back(dir / argv[i], kind->second.first, kind->second.second);
        }
        std::printf("mounted\n");
        std::fflush(stdout);
        // Not for ever: a test that never kills it would otherwise leave it.
        std::this_thread::sleep_for(std::chrono::minutes(5));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hold_drives: %s\n", e.what());
        return 1;
    }
}
