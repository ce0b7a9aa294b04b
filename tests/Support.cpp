/*
 * Gives the tests their fixtures and a way to run programs. ScratchDir owns a temporary folder for
 * as long as the object lives, and MakeRecord, WriteBytes and ReadBytes make, store and fetch the
 * records put there. Run starts a command and collects its status and output through a scratch
 * folder of its own. AsUnprivileged rewrites a command for Run so that it works without root's
 * rights, while HaveProgram and InCi let a test decide whether to skip or fail when a tool is
 * absent.
 */
#include "Support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace test {

ScratchDir::ScratchDir() {
    // mkdtemp writes over the six X in place, so it needs a string that can be changed. The fault
    // tests search for the prefix tkx-test- in the trace, so the two must change together.
    std::string pattern = (fs::temp_directory_path() / "tkx-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

// Errors are collected in ec and dropped, because a destructor that throws while a test is failing
// would end the whole run.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Tests take permissions away; give them back so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // symlink_status does not follow links, so a link to a folder elsewhere does not get that
        // folder's mode changed. The rights are added before increment tries to enter the folder.
        if (fs::is_directory(it->symlink_status(ec))) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Names only, sorted because a folder is listed in no fixed order. Folders, links and hidden files
// are included, so a leftover temporary file shows up.
std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeRecord(std::size_t size, const std::string& field) {
    std::string bytes(size, '\0');
    // As 37 is odd, any 256 bytes in a row hold each value once: the first are 11, 48 and 85, and
    // the pattern repeats after 256. A byte that is moved or lost therefore shows in the
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
    // The bytes a text reader would take as line ends, string ends or end of file.
    const std::pair<std::size_t, char> special[] = {
        {0, '\x1a'},   {1, '\r'},   {2, '\n'},     {3, '\0'},   {39, '\xff'},
        {48, '\x1a'},  {49, '\0'},  {50, '\r'},    {51, '\n'},  {400, '\x1a'},
        {401, '\x1a'}, {834, '\0'}, {835, '\x1a'}, {836, '\n'}, {837, '\x1a'},
    };
    for (const auto& [at, byte] : special) {
        if (at < size) bytes[at] = byte;
    }
    // Written last so that the field wins over the pattern, and cut off where the record ends: a
    // size of 47 takes seven of its eight characters.
    for (std::size_t i = 0; i < field.size() && 40 + i < size; ++i) bytes[40 + i] = field[i];
    return bytes;
}

// Returns an empty string for equal contents, else the first differing byte, or the two lengths
// when one is the start of the other. "ab" against "abc" gives "2 bytes, expected 3".
std::string Difference(const std::string& actual, const std::string& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            char text[80];
            std::snprintf(text, sizeof text, "offset %zu: 0x%02x, expected 0x%02x", i,
                          static_cast<unsigned char>(actual[i]),
                          static_cast<unsigned char>(expected[i]));
            return text;
        }
    }
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " bytes, expected " +
               std::to_string(expected.size());
    }
    return "";
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushes before the check, because a full disk may come to light only when the buffer is
    // written out.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Waits for the command to end and returns all it printed. argv needs at least the program's name,
// which is looked up in PATH. Output goes to files and not pipes, so a command that prints a lot
// cannot block with nobody reading.
RunResult Run(const std::vector<std::string>& argv) {
    ScratchDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);

    std::vector<char*> args;
    // The spawn call wants pointers without const. They point into argv, which outlives the call,
    // and the list must end with a null pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not promise to set errno.
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), argv[0]);

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        // A signal may interrupt the wait while the child still runs, so it is simply tried again.
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    RunResult result;
    // A command killed by a signal is given 128 plus its number, as a shell does: signal 11
    // becomes 139 and cannot pass for the tool's own 0, 1 or 2.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
}

uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}
gid_t UnprivilegedGid() {
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

// Without root there is nothing to give up and the command comes back as it was. As root, the
// extra groups are cleared too, since one of them might still grant access.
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
        // find gives npos at the last entry, and min turns that into the end of the string. For
        // "a:b" the entries are 0 to 1 and 2 to 3; start then becomes 4 and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        // An empty entry in PATH leaves the bare name, which is looked up in the current folder,
        // as PATH is usually read.
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool InCi() {
    const char* ci = std::getenv("CI");
    // Being set is not enough: empty, "false" and "0" count as not running in CI.
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace test
