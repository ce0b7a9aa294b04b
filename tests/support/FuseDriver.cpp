// fuse_driver IMAGE PROGRAM [ARG...]: runs the FUSE driver PROGRAM, each ARG "{}" replaced by the
// name of a loop device on IMAGE, for the test scripts, as the C++ tests run their drivers: the
// device lets itself go once nothing holds it (losetup attaches none such), and the driver is a
// test::KeptProcess, ended when this program is. This program ends with the driver, with its
// status, and is killed when its parent ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "PosixSupport.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuse_driver IMAGE PROGRAM [ARG...]\n");
        return 2;
    }
    try {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) throw std::runtime_error("no death signal");
        const int image = ::open(argv[1], O_RDWR | O_CLOEXEC);
        if (image < 0) {
            std::perror(argv[1]);
            return 1;
        }
        const test::LoopDevice loop(image);
        std::vector<std::string> args(argv + 2, argv + argc);
        for (std::string& arg : args) {
            if (arg == "{}") arg = loop.Name();
        }
        test::KeptProcess driver(args, STDERR_FILENO);
        while (!driver.Ended(1000)) {
        }
        return driver.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuse_driver: %s\n", e.what());
        return 127;
    }
}
