// The load and save in process, against the bare system calls the same work needs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Config.h"
#include "config/Mechs.h"
#include "platform/FileAccess.h"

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
    tkx::MechType = 14;
    for (auto _ : state) {
        tkx::ReadConfig();
        tkx::MakeMechName();
        tkx::WriteConfig();
    }
}
BENCHMARK(ReadWriteConfig)->Unit(benchmark::kMicrosecond);

// The look-up in any letter case lists the folder, where a plain look-up asks for one name; a
// game's folder holds some hundreds of files.
void FindInAnyCase(benchmark::State& state) {
    Folder folder(state.range(0), state.range(1) ? "MW2PRM.CFG" : "mw2prm.cfg");
    for (auto _ : state) benchmark::DoNotOptimize(platform::FindFileAnyCase(tkx::ConfigFileName));
}
BENCHMARK(FindInAnyCase)
    ->ArgsProduct({{0, 300, 3000}, {0, 1}})
    ->ArgNames({"others", "upper"})
    ->Unit(benchmark::kMicrosecond);

void FileExistsOnly(benchmark::State& state) {
    Folder folder(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(platform::FileExists(tkx::ConfigFileName));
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

}  // namespace

BENCHMARK_MAIN();
