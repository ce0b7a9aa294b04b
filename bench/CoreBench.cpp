// The load and save in process, against the bare system calls the same work needs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Config.h"
#include "config/Mechs.h"

namespace {

namespace fs = std::filesystem;

// A folder with an 836-byte record, the current folder while the benchmarks run.
class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tkx-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        std::ofstream(path_ / "mw2prm.cfg", std::ios::binary) << std::string(836, 'x');
        fs::current_path(path_);
    }
    ~Folder() { fs::remove_all(path_); }

  private:
    fs::path path_;
};

void ReadWriteConfig(benchmark::State& state) {
    Folder folder;
    tkx::MechType = 14;
    for (auto _ : state) {
        tkx::ReadConfig();
        tkx::MakeMechName();
        tkx::WriteConfig();
    }
}
BENCHMARK(ReadWriteConfig)->Unit(benchmark::kMicrosecond);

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
    }
}
BENCHMARK(BareSystemCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
