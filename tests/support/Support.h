#pragma once
// Helpers shared by the tests: scratch folders, record fixtures, and running programs.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    [[nodiscard]] const fs::path& Path() const noexcept { return path_; }
    [[nodiscard]] fs::path operator/(const fs::path& name) const { return path_ / name; }
    // Names of the entries in the folder, sorted.
    [[nodiscard]] std::vector<std::string> Entries() const;

  private:
    fs::path path_;
};

// A record of size bytes whose mech field holds field (when the file is long enough). Head and
// tail hold every byte value, with CR, LF, 0x00, 0x1A and 0xFF at places the tests know.
[[nodiscard]] std::string MakeRecord(std::size_t size = 836, const std::string& field = "frm00usr");

// bytes with the mech field (offsets 40 to 47) holding field.
[[nodiscard]] std::string Patched(std::string bytes, std::string_view field);

// Empty when the two are the same; otherwise readably where they differ: the sizes, and the
// offset of the first differing byte with up to 8 bytes of each from there.
[[nodiscard]] std::string Difference(const std::string& actual, const std::string& expected);

[[nodiscard]] std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);

struct RunResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs argv (looked up on PATH) to its end, with its standard input empty. On Windows the
// output's CR LF line ends are read as LF.
RunResult Run(const std::vector<std::string>& argv);

#ifdef _WIN32
// argv as one command line that the C runtime splits back into the same arguments.
[[nodiscard]] std::wstring CommandLine(const std::vector<std::string>& argv);
#endif

// A file held open as a running save holds its hidden copy: locked on Linux, open without
// sharing its deletion on Windows, until the object goes.
class HeldLikeASave {
  public:
    explicit HeldLikeASave(const fs::path& path);
    HeldLikeASave(const HeldLikeASave&) = delete;
    HeldLikeASave& operator=(const HeldLikeASave&) = delete;
    ~HeldLikeASave();

  private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

// True when the tests run in CI, where a missing tool is a failure, not a skip.
[[nodiscard]] bool InCi();

}  // namespace test
