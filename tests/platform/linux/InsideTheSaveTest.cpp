// tkx-select held inside one call of its save (HeldCall.h), while another program acts:
// an editor's save, a write in place, a link pointed elsewhere, Ctrl-Z or Ctrl-C in a terminal,
// a file-size limit; and a load of another TKX while the save is held, on each kind of drive.

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "HeldCall.h"
#include "PosixSupport.h"
#include "SelectToolFixture.h"
#include "Support.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The exit status, or -1 if the program has not ended within a while (then it is killed).
int WaitAWhile(pid_t pid) {
    for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        int wstatus = 0;
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    test::Wait(pid);
    return -1;
}

// The names in a folder, sorted.
std::vector<std::string> EntriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Original with Other's first byte: the other program's write in place.
enum Holds { Original, Other, Patched, Touched };

// What another program does while the save is held in one of its calls, and what it must end in.
struct Interference {
    const char* name;
    const char* call;
    bool noExchange;  // as on file systems without RENAME_EXCHANGE
    void (*setUp)(const fs::path& dir, const std::string& original, const std::string& other);
    void (*act)(const fs::path& dir, const std::string& other, pid_t program);
    int status;
    const char* says;
    std::vector<std::pair<std::string, Holds>>
        files;  // every entry of the folder, and what it holds
};

void PrintTo(const Interference& i, std::ostream* out) {
    *out << i.name;
}

void PlainFile(const fs::path& dir, const std::string& original, const std::string&) {
    WriteBytes(dir / "mw2prm.cfg", original);
}

// An editor's save: a new file renamed over the name.
void SaveByRename(const fs::path& dir, const std::string& other, pid_t) {
    WriteBytes(dir / "editor.tmp", other);
    fs::rename(dir / "editor.tmp", dir / "mw2prm.cfg");
}

// Another program's write in place: the file's first byte.
void WriteFirstByte(const fs::path& dir, const std::string& other, pid_t) {
    std::FILE* f = std::fopen((dir / "mw2prm.cfg").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputc(other[0], f);
    std::fclose(f);
}

const Interference Interferences[] = {
    // After the last check, before the exchange: what comes out of the name is not the file
    // that was loaded, so it goes back.
    {"EditorSavesBeforeTheExchange",
     "renameat2",
     false,
     PlainFile,
     SaveByRename,
     1,
     "mw2prm.cfg: not saved: another program replaced the file while saving; its file was kept",
     {{"mw2prm.cfg", Other}}},
    // The same file, its bytes changed after the last check: the change goes back with it.
    {"WriteInPlaceBeforeTheExchange",
     "renameat2",
     false,
     PlainFile,
     WriteFirstByte,
     1,
     "mw2prm.cfg: not saved: another program changed the file while saving; its change was kept",
     {{"mw2prm.cfg", Touched}}},
    // Without the exchange, the check just before the rename must see it.
    {"EditorSavesDuringTheFlush",
     "fsync",
     true,
     PlainFile,
     SaveByRename,
     1,
     "mw2prm.cfg: not saved: another program replaced the file while saving",
     {{"mw2prm.cfg", Other}}},
    {"WriteInPlaceDuringTheFlush",
     "fsync",
     false,
     PlainFile,
     WriteFirstByte,
     1,
     "mw2prm.cfg: not saved: another program changed the file since it was loaded",
     {{"mw2prm.cfg", Touched}}},
    {"LinkPointedElsewhereDuringTheFlush",
     "fsync",
     false,
     [](const fs::path& dir, const std::string& original, const std::string& other) {
         WriteBytes(dir / "a.cfg", original);
         WriteBytes(dir / "b.cfg", other);
         fs::create_symlink("a.cfg", dir / "mw2prm.cfg");
     },
     [](const fs::path& dir, const std::string&, pid_t) {
         fs::create_symlink("b.cfg", dir / "link.tmp");
         fs::rename(dir / "link.tmp", dir / "mw2prm.cfg");
     },
     1,
     "mw2prm.cfg: not saved: the name now leads to another file (a link changed, or the file was "
     "replaced) while saving",
     {{"a.cfg", Original}, {"b.cfg", Other}, {"mw2prm.cfg", Other}}},
    {"RemovedDuringTheFlush",
     "fsync",
     false,
     PlainFile,
     [](const fs::path& dir, const std::string&, pid_t) { fs::remove(dir / "mw2prm.cfg"); },
     1,
     "mw2prm.cfg: not saved: the file was removed while saving",
     {}},
    // A file of two names is rewritten in place; replaced in the middle, the file that was
    // opened is saved, and the warning says that the name now leads to another.
    {"EditorSavesDuringAnInPlaceWrite",
     "pwrite",
     false,
     [](const fs::path& dir, const std::string& original, const std::string&) {
         WriteBytes(dir / "mw2prm.cfg", original);
         fs::create_hard_link(dir / "mw2prm.cfg", dir / "backup.cfg");
     },
     SaveByRename,
     0,
     "mw2prm.cfg: saved in the file as it was opened: another program removed or replaced it "
     "meanwhile, so the name no longer leads to it",
     {{"backup.cfg", Patched}, {"mw2prm.cfg", Other}}},
};

class AnotherProgramInsideTheSave : public ::testing::TestWithParam<Interference> {
  protected:
    test::ScratchDir dir_;
    test::ScratchDir marks_;
};

TEST_P(AnotherProgramInsideTheSave, NothingOfItsIsLostAndTheMessageSaysSo) {
    const Interference& it = GetParam();
    const std::string original = MakeRecord(836, "frm00usr");
    std::string other = MakeRecord(836, "whk00usr");
    other[0] = static_cast<char>(other[0] ^ 0x55);
    it.setUp(dir_.Path(), original, other);
    const fs::path mark = marks_ / "held";
    std::vector<std::string> argv = test::HeldAt(it.call, mark, it.noExchange);
    argv.insert(argv.end(), {TKX_SELECT, "-C", dir_.Path().string(), "set", "tbr"});

    const fs::path err = marks_ / "err";
    const pid_t pid = test::Spawn(argv, "/dev/null", err.string());
    ASSERT_TRUE(test::Reached(mark)) << "the save never made its " << it.call;
    it.act(dir_.Path(), other, pid);
    fs::remove(mark);
    const int status = WaitAWhile(pid);
    ASSERT_NE(status, -1) << "the save did not end";
    const std::string says = ReadBytes(err);
    EXPECT_EQ(status, it.status) << says;
    // Whole: a refusal ends the run, so nothing more (a load again) may be claimed.
    EXPECT_EQ(says, *it.says == '\0' ? "" : "tkx-select: " + std::string(it.says) + '\n');
    std::vector<std::string> entries;
    for (const auto& [name, holds] : it.files) {
        entries.push_back(name);
        std::string touched = original;
        touched[0] = other[0];
        const std::string expected = holds == Original  ? original
                                     : holds == Other   ? other
                                     : holds == Touched ? touched
                                                        : test::Patched(original, "tbr00usr");
        EXPECT_EQ(test::Difference(ReadBytes(dir_ / name), expected), "") << name;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(dir_.Entries(), entries) << "a file was left or lost";
}

INSTANTIATE_TEST_SUITE_P(HeldInOneCall, AnotherProgramInsideTheSave,
                         ::testing::ValuesIn(Interferences),
                         [](const auto& info) { return std::string(info.param.name); });

// An interactive shell in a pseudo-terminal of its own, as a player's terminal runs it.
class Terminal {
  public:
    Terminal() {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("PS1", "tkx$ ", 1);
            ::setenv("TERM", "dumb", 1);
            ::execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    [[nodiscard]] bool Started() const { return pid_ > 0; }
    void Type(std::string_view keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // True once text has been shown since the last text waited for.
    bool Shows(std::string_view text) {
        for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
            if (const std::size_t at = screen_.find(text, seen_); at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) return false;
                screen_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    [[nodiscard]] const std::string& Screen() const { return screen_; }

  private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
    std::size_t seen_ = 0;
};

struct Keys {
    const char* name;
    const char* key;
    const char* echo;       // what the terminal shows once it has taken the key, and signalled
    const char* shellSays;  // then, while the save is held
    const char* then;       // typed after that, before the save goes on
    const char* ends;       // what the shell shows once the save has gone on
};

void PrintTo(const Keys& keys, std::ostream* out) {
    *out << keys.name;
}

class KeysInATerminal : public ::testing::TestWithParam<Keys> {};

// Ctrl-Z in the middle of the naming stops the program, and the shell goes on (a stopped job's
// status is 128 + SIGTSTP); fg finishes the save. Ctrl-C waits for the save's few calls, then
// ends the program (128 + SIGINT), the file saved.
TEST_P(KeysInATerminal, ActAsTheShellExpects) {
    const Keys& keys = GetParam();
    test::ScratchDir dir;
    test::ScratchDir marks;
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(dir / "mw2prm.cfg", original);
    const fs::path mark = marks / "held";

    Terminal terminal;
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.Shows("tkx$ ")) << terminal.Screen();
    std::string command;
    for (const std::string& word : test::HeldAt("linkat", mark)) command += "'" + word + "' ";
    command += std::string("'") + TKX_SELECT + "' -C '" + dir.Path().string() +
               "' set tbr; echo \"ended $?\"\n";
    terminal.Type(command);
    ASSERT_TRUE(test::Reached(mark)) << terminal.Screen();
    terminal.Type(keys.key);
    ASSERT_TRUE(terminal.Shows(keys.echo)) << terminal.Screen();
    if (*keys.shellSays != '\0') {
        EXPECT_TRUE(terminal.Shows(keys.shellSays)) << terminal.Screen();
        EXPECT_TRUE(terminal.Shows("tkx$ ")) << terminal.Screen();
        terminal.Type(keys.then);
    }
    fs::remove(mark);
    // Read by the shell once the program has ended.
    terminal.Type("echo \"done $?\"\n");
    EXPECT_TRUE(terminal.Shows(keys.ends)) << terminal.Screen();
    EXPECT_EQ(test::Difference(ReadBytes(dir / "mw2prm.cfg"), test::Patched(original, "tbr00usr")),
              "");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

INSTANTIATE_TEST_SUITE_P(DuringTheNaming, KeysInATerminal,
                         ::testing::Values(Keys{"CtrlZ", "\x1a", "^Z", "ended 148", "fg\n",
                                                "done 0"},
                                           Keys{"CtrlC", "\x03", "^C", "", "", "done 130"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a save runs: the test's scratch folder, or a drive mounted for the test.
enum class Drive { Scratch, Ext4, ExFat, Ntfs };

// A drive's file system, made and mounted on folder: mount, or a FUSE driver.
struct DriveKind {
    Drive drive;
    const char* needs;  // the program that mounts it
    long type;          // the file system's type as statfs gives it
    std::vector<std::string> mkfs;
    std::vector<std::string> mount;
};

const DriveKind DriveKinds[] = {
    {Drive::Ext4, "mkfs.ext4", EXT4_SUPER_MAGIC, {"mkfs.ext4", "-q"}, {"mount"}},
    {Drive::ExFat, "mount.exfat-fuse", FUSE_SUPER_MAGIC, {"mkfs.exfat"}, {"mount.exfat-fuse"}},
    {Drive::Ntfs, "ntfs-3g", FUSE_SUPER_MAGIC, {"mkfs.ntfs", "-F", "-Q"}, {"ntfs-3g"}},
};

// One moment of a save, on one drive, at which a load runs.
struct HeldSave {
    const char* name;
    Drive drive;
    const char* call;   // held there: the first such call the save makes
    bool twoNames;      // a file of two names, rewritten in place
    std::size_t shows;  // the 'Mech the load finds: the old one until the file is replaced
    int copies;         // hidden files of the save's beside the file then; -1: as the scratch
                        // folder's file system has it, named from the start or not
};

void PrintTo(const HeldSave& h, std::ostream* out) {
    *out << h.name;
}

// On ext4 the new file has no name until the naming (linkat), and the exchange (renameat2) puts
// the old one under its hidden name until its removal (unlinkat). On exFAT and NTFS it is named
// from the start, and a plain rename takes the exchange's place (renameat, after the exchange's
// refusal). In place, the field is written into the file itself (pwrite).
const HeldSave HeldSaves[] = {
    {"ScratchFlush", Drive::Scratch, "fsync", false, 0, -1},
    {"ScratchExchange", Drive::Scratch, "renameat2", false, 0, -1},
    {"ScratchInPlaceWrite", Drive::Scratch, "pwrite", true, 0, 0},
    {"Ext4Write", Drive::Ext4, "pwrite", false, 0, 0},
    {"Ext4Flush", Drive::Ext4, "fsync", false, 0, 0},
    {"Ext4Naming", Drive::Ext4, "linkat", false, 0, 0},
    {"Ext4Exchange", Drive::Ext4, "renameat2", false, 0, 1},
    {"Ext4OldFileRemoved", Drive::Ext4, "unlinkat", false, 14, 1},
    {"ExFatWrite", Drive::ExFat, "pwrite", false, 0, 1},
    {"ExFatFlush", Drive::ExFat, "fsync", false, 0, 1},
    {"ExFatRename", Drive::ExFat, "renameat", false, 0, 1},
    {"NtfsWrite", Drive::Ntfs, "pwrite", false, 0, 1},
    {"NtfsFlush", Drive::Ntfs, "fsync", false, 0, 1},
    {"NtfsRename", Drive::Ntfs, "renameat", false, 0, 1},
    {"NtfsInPlaceWrite", Drive::Ntfs, "pwrite", true, 0, 0},
};

// A second TKX that starts while a save is held in one of its calls (a load in a script, a
// window opened): it shows the file as it was, says nothing of the running save's files and
// leaves them, and the save goes through.
class LoadDuringASave : public ::testing::TestWithParam<HeldSave> {
  protected:
    void SetUp() override {
        const HeldSave& h = GetParam();
        if (h.drive == Drive::Scratch) {
            game_ = dir_ / "game";
            fs::create_directory(game_);
            return;
        }
        if (test::Unable(test::Ability::Mounts) || test::Unable(test::Ability::LoopDevices)) {
            return;
        }
        const DriveKind& kind =
            *std::find_if(std::begin(DriveKinds), std::end(DriveKinds),
                          [&](const DriveKind& k) { return k.drive == h.drive; });
        if (kind.mount.front() != "mount" && test::Unable(test::Ability::Fuse)) return;
        if (!test::HaveProgram(kind.needs)) {
            if (test::InCi()) FAIL() << kind.needs << " is needed; scripts/deps installs it";
            GTEST_SKIP() << "install " << kind.needs;
        }
        drive_.emplace(dir_ / "drive", kind.mkfs, kind.mount);
        struct statfs mounted {};
        ASSERT_EQ(::statfs((dir_ / "drive").c_str(), &mounted), 0);
        ASSERT_EQ(mounted.f_type, kind.type) << "not the drive it was to be";
        // A folder of its own: ext4's lost+found stays out of the entries.
        game_ = dir_ / "drive" / "game";
        fs::create_directory(game_);
    }

    test::ScratchDir dir_;
    test::ScratchDir marks_;
    std::optional<test::FuseDrive> drive_;  // after dir_: unmounted before it goes
    fs::path game_;                         // set once there is a folder to save in
};

TEST_P(LoadDuringASave, LeavesTheRunningSaveAlone) {
    const HeldSave& h = GetParam();
    if (game_.empty()) return;  // the lack was reported by SetUp
    const std::string original = MakeRecord(836, "frm00usr");
    const fs::path file = game_ / "mw2prm.cfg";
    WriteBytes(file, original);
    std::vector<std::string> entries = {"mw2prm.cfg"};
    if (h.twoNames) {
        fs::create_hard_link(file, game_ / "backup.cfg");
        entries.insert(entries.begin(), "backup.cfg");
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const fs::path mark = marks_ / "held";
    std::vector<std::string> argv = test::HeldAt(h.call, mark);
    argv.insert(argv.end(), {TKX_SELECT, "-C", game_.string(), "set", "tbr"});
    const pid_t save = test::Spawn(argv, (marks_ / "out").string(), (marks_ / "err").string());
    const bool reached = test::Reached(mark);
    const std::vector<std::string> during = EntriesOf(game_);
    const test::RunResult shown = test::Run({TKX_SELECT, "-C", game_.string(), "show"});
    fs::remove(mark);
    const int status = WaitAWhile(save);
    const std::string said = ReadBytes(marks_ / "err");
    ASSERT_TRUE(reached) << "the save never made its " << h.call << ": " << said;
    if (h.copies >= 0) {
        const auto hidden = std::count_if(during.begin(), during.end(), [](const std::string& n) {
            return n.rfind(".mw2prm.cfg.tkx-", 0) == 0;
        });
        EXPECT_EQ(hidden, h.copies) << "the save's hidden files while it was held, beside "
                                    << ::testing::PrintToString(during);
    }
    // Each says how it ended once: its words, or else its status.
    EXPECT_EQ(shown.err, "") << "the load, which ended with " << shown.status;
    if (shown.err.empty()) {
        EXPECT_EQ(shown.status, 0) << "the load";
    }
    EXPECT_EQ(shown.out, test::Row(h.shows)) << "the load";
    EXPECT_EQ(EntriesOf(game_), entries) << "a file was left or lost";
    EXPECT_EQ(said, "") << "the save, which ended with " << status;
    // What the file holds follows from how the save ended, which was told.
    if (!said.empty()) return;
    EXPECT_EQ(status, 0) << "the save";
    EXPECT_EQ(ReadBytes(marks_ / "out"), test::Row(14)) << "the save";
    const std::string saved = test::Patched(original, "tbr00usr");
    EXPECT_EQ(test::Difference(ReadBytes(file), saved), "");
    if (h.twoNames) {
        EXPECT_EQ(test::Difference(ReadBytes(game_ / "backup.cfg"), saved), "") << "backup.cfg";
    }
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino == before.st_ino, h.twoNames) << "saved in place, or in a new file";
}

INSTANTIATE_TEST_SUITE_P(HeldAt, LoadDuringASave, ::testing::ValuesIn(HeldSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that returns zeros for a read (a FUSE driver can, while another program reads the
// file) gives the load and the last look the same zeros: the rewrite in place writes only the
// field, and nothing of the zeros reaches the file.
TEST(BadRead, RewriteInPlaceWritesOnlyTheField) {
    test::ScratchDir dir;
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(dir / "mw2prm.cfg", original);
    fs::create_hard_link(dir / "mw2prm.cfg", dir / "backup.cfg");
    std::vector<std::string> argv = test::HeldAt("nothing", dir.Path() / "unused");
    argv.insert(argv.end(),
                {"TKX_ZERO_READS=2", TKX_SELECT, "-C", dir.Path().string(), "set", "tbr"});
    const test::RunResult r = test::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::Difference(ReadBytes(dir / "mw2prm.cfg"), test::Patched(original, "tbr00usr")),
              "");
}

// Where the new file is named from the start (a drive without unnamed files), a name that
// another program's file took first is never opened: the save takes another, and that file
// is left as it was.
TEST(NamedNewFile, NeverOpensAnotherProgramsFileOfItsName) {
    test::ScratchDir dir;
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(dir / "mw2prm.cfg", original);
    std::vector<std::string> argv = test::HeldAt("nothing", dir.Path() / "unused");
    argv.insert(argv.end(), {"TKX_NO_UNNAMED=1", "TKX_TAKEN_NAMES=2", TKX_SELECT, "-C",
                             dir.Path().string(), "set", "tbr"});
    const test::RunResult r = test::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::Difference(ReadBytes(dir / "mw2prm.cfg"), test::Patched(original, "tbr00usr")),
              "");
    std::vector<std::string> theirs = dir.Entries();
    ASSERT_EQ(theirs.size(), 3u) << "the two files of other programs, and the file";
    theirs.pop_back();
    for (const std::string& name : theirs) {
        EXPECT_EQ(ReadBytes(dir / name), "another program's file") << name;
    }
}

// A write that writes nothing and reports no error, as a broken driver's can: refused at once
// on both ways, never tried for ever, the file as it was and nothing left beside it.
TEST(StalledWrite, IsRefusedNotRetriedForEver) {
    for (const bool twoNames : {false, true}) {
        SCOPED_TRACE(twoNames ? "in place" : "new file");
        test::ScratchDir dir;
        const std::string original = MakeRecord(836, "frm00usr");
        WriteBytes(dir / "mw2prm.cfg", original);
        std::vector<std::string> entries = {"mw2prm.cfg"};
        if (twoNames) {
            fs::create_hard_link(dir / "mw2prm.cfg", dir / "backup.cfg");
            entries.insert(entries.begin(), "backup.cfg");
        }
        std::vector<std::string> argv = test::HeldAt("nothing", dir.Path() / "unused");
        argv.insert(argv.end(),
                    {"TKX_STALLED_WRITES=1", TKX_SELECT, "-C", dir.Path().string(), "set", "tbr"});
        const pid_t pid = test::Spawn(argv, "/dev/null", (dir.Path().string() + ".err"));
        const int status = WaitAWhile(pid);
        const std::string err = ReadBytes(dir.Path().string() + ".err");
        fs::remove(dir.Path().string() + ".err");
        ASSERT_NE(status, -1) << "the save went on writing";
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find(twoNames ? "cannot write in place" : "cannot write the new file"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
        EXPECT_EQ(test::Difference(ReadBytes(dir / "mw2prm.cfg"), original), "");
        EXPECT_EQ(dir.Entries(), entries);
        if (::testing::Test::HasFailure()) break;
    }
}

// A limit on file sizes (ulimit -f): a message and the old file, never a killed program, a part
// of the new file, or a copy left beside it.
struct SizeLimit {
    const char* name;
    const char* limit;
    bool twoNames;  // rewritten in place
    const char* says;
};

void PrintTo(const SizeLimit& limit, std::ostream* out) {
    *out << limit.name;
}

class FileSizeLimit : public ::testing::TestWithParam<SizeLimit> {};

TEST_P(FileSizeLimit, IsReportedAndTheFileKept) {
    const SizeLimit& limit = GetParam();
    if (!test::HaveProgram("prlimit")) {
        if (test::InCi()) FAIL() << "util-linux's prlimit is needed";
        GTEST_SKIP() << "install util-linux's prlimit";
    }
    test::ScratchDir dir;
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(dir / "mw2prm.cfg", original);
    std::vector<std::string> entries = {"mw2prm.cfg"};
    if (limit.twoNames) {
        fs::create_hard_link(dir / "mw2prm.cfg", dir / "backup.cfg");
        entries.insert(entries.begin(), "backup.cfg");
    }
    // The message goes through a pipe: the limit holds for a file it would be written to too.
    const test::RunResult r =
        test::Run({"bash", "-c", "set -o pipefail; prlimit --fsize=\"$0\" -- \"$@\" 2>&1 | cat",
                   limit.limit, TKX_SELECT, "-C", dir.Path().string(), "set", "tbr"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(limit.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
    EXPECT_EQ(test::Difference(ReadBytes(dir / "mw2prm.cfg"), original), "");
    EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Ulimit, FileSizeLimit,
    ::testing::Values(SizeLimit{"Zero", "0", false, "mw2prm.cfg: cannot write the new file in"},
                      // Lets the first 500 bytes through: a short write, then the refusal.
                      SizeLimit{"PartWay", "500", false,
                                "mw2prm.cfg: cannot write the new file in"},
                      // In place, only the field is written: a limit below its end stops it.
                      SizeLimit{"InPlace", "40", true, "mw2prm.cfg: cannot write in place"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
