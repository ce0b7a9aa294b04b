// The load and save in process, against the bare system calls the same work needs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Config.h"
#include "FileAccess.h"
#include "FolderListing.h"
#include "Mechs.h"

namespace {

namespace fs = std::filesystem;

// A folder with an 836-byte record and other files beside it, the current folder while the
// benchmarks run.
class Folder {
  public:
    explicit Folder(std::int64_t others = 0, const char* name = "mw2prm.cfg") {
        std::string pattern = (fs::temp_directory_path() / "tkx-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        std::ofstream(path_ / name, std::ios::binary) << std::string(836, 'x');
        for (std::int64_t i = 0; i < others; ++i) {
            std::ofstream(path_ / ("file" + std::to_string(i) + ".dat")) << 'x';
        }
        fs::current_path(path_);
    }
    ~Folder() { fs::remove_all(path_); }

  private:
    fs::path path_;
};

void ReadWriteConfig(benchmark::State& state) {
    Folder folder;
    tkx::config::MechType = 14;
    for (auto _ : state) {
        tkx::config::ReadConfig();
        tkx::config::MakeMechName();
        benchmark::DoNotOptimize(tkx::config::WriteConfig());
    }
}
BENCHMARK(ReadWriteConfig)->Unit(benchmark::kMicrosecond);

// The look-up in any letter case lists the folder, where a plain look-up asks for one name; a
// game's folder holds some hundreds of files.
void FindInAnyCase(benchmark::State& state) {
    Folder folder(state.range(0), state.range(1) ? "MW2PRM.CFG" : "mw2prm.cfg");
    const std::filesystem::path name(tkx::config::ConfigFileName);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tkx::platform::FindFileAnyCase(name, tkx::platform::ListFolder(name.parent_path())));
}
BENCHMARK(FindInAnyCase)
    ->ArgsProduct({{0, 300, 3000}, {0, 1}})
    ->ArgNames({"others", "upper"})
    ->Unit(benchmark::kMicrosecond);

// A whole load: the look-up in any letter case, the read, and the look for a cut save's copies.
void LoadConfig(benchmark::State& state) {
    Folder folder(state.range(0), state.range(1) ? "MW2PRM.CFG" : "mw2prm.cfg");
    for (auto _ : state) tkx::config::ReadConfig();
}
BENCHMARK(LoadConfig)
    ->ArgsProduct({{0, 300, 3000}, {0, 1}})
    ->ArgNames({"others", "upper"})
    ->Unit(benchmark::kMicrosecond);

void FileExistsOnly(benchmark::State& state) {
    Folder folder(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tkx::platform::FileExists(tkx::config::ConfigFileName));
}
BENCHMARK(FileExistsOnly)->Arg(0)->Arg(3000)->ArgName("others")->Unit(benchmark::kMicrosecond);

void BareSystemCalls(benchmark::State& state) {
    Folder folder;
    char buffer[836];
    for (auto _ : state) {
        int fd = open("mw2prm.cfg", O_RDONLY);
        if (read(fd, buffer, sizeof buffer) != sizeof buffer) state.SkipWithError("read");
        close(fd);
        fd = open(".mw2prm.cfg.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (write(fd, buffer, sizeof buffer) != sizeof buffer) state.SkipWithError("write");
        fsync(fd);
        close(fd);
        rename(".mw2prm.cfg.tmp", "mw2prm.cfg");
        // The folder flushed too, as the save does, so that the rename itself is kept.
        fd = open(".", O_RDONLY | O_DIRECTORY);
        fsync(fd);
        close(fd);
    }
}
BENCHMARK(BareSystemCalls)->Unit(benchmark::kMicrosecond);

// What the save does beyond the bare calls above, one part at a time, so that each can be weighed
// against the whole: the figures say which of them are worth trimming.
void SaveStepReadAgain(benchmark::State& state) {
    Folder folder;
    char buffer[4096];
    for (auto _ : state) {
        const int fd = open("mw2prm.cfg", O_RDONLY | O_CLOEXEC);
        struct stat status {};
        fstat(fd, &status);
        benchmark::DoNotOptimize(pread(fd, buffer, sizeof buffer, 0));
        benchmark::DoNotOptimize(pread(fd, buffer, sizeof buffer, 836));
        close(fd);
    }
}
BENCHMARK(SaveStepReadAgain)->Unit(benchmark::kMicrosecond);

void SaveStepStatByName(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        struct stat status {};
        benchmark::DoNotOptimize(stat("mw2prm.cfg", &status));
    }
}
BENCHMARK(SaveStepStatByName)->Unit(benchmark::kMicrosecond);

void Ignore(int) {}

// Four signals held and handled, then given back: ten calls.
void SaveStepSignals(benchmark::State& state) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (auto _ : state) {
        sigset_t held;
        sigset_t before;
        sigemptyset(&held);
        for (const int signal : signals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before);
        struct sigaction action {};
        action.sa_handler = Ignore;
        for (const int signal : signals) sigaction(signal, &action, nullptr);
        action.sa_handler = SIG_DFL;
        for (const int signal : signals) sigaction(signal, &action, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
}
BENCHMARK(SaveStepSignals)->Unit(benchmark::kMicrosecond);

// The new file made unnamed, with the old one's owner, attributes and permissions, then named
// and renamed over the old one (no flushes), against a plain new name and a rename.
void SaveStepUnnamedNewFile(benchmark::State& state) {
    Folder folder;
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char buffer[836] = {};
    char names[1024];
    for (auto _ : state) {
        const int fd = open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fchown(fd, getuid(), getgid()) != 0) state.SkipWithError("fchown");
        flistxattr(fd, names, sizeof names);
        flistxattr(fd, names, sizeof names);
        fchmod(fd, 0644);
        if (pwrite(fd, buffer, sizeof buffer, 0) != sizeof buffer) state.SkipWithError("write");
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        linkat(AT_FDCWD, path.c_str(), dir, ".mw2prm.cfg.tmp", AT_SYMLINK_FOLLOW);
        renameat(dir, ".mw2prm.cfg.tmp", dir, "mw2prm.cfg");
        close(fd);
    }
    close(dir);
}
BENCHMARK(SaveStepUnnamedNewFile)->Unit(benchmark::kMicrosecond);

void SaveStepNamedNewFile(benchmark::State& state) {
    Folder folder;
    char buffer[836] = {};
    for (auto _ : state) {
        const int fd = open(".mw2prm.cfg.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (write(fd, buffer, sizeof buffer) != sizeof buffer) state.SkipWithError("write");
        close(fd);
        rename(".mw2prm.cfg.tmp", "mw2prm.cfg");
    }
}
BENCHMARK(SaveStepNamedNewFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
