// tkx-select run as a user would run it, on fixtures made here.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ExpectedMechs.h"
#include "Support.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;
namespace fs = std::filesystem;

// The line the tool prints for one 'Mech: index, code and name with tabs between. Index 14 starts
// with 14, a tab and tbr.
std::string Row(std::size_t i) {
    return std::to_string(i) + '\t' + std::string(test::ExpectedMechs[i].code) + '\t' +
           std::string(test::ExpectedMechs[i].name) + '\n';
}

// Builds the expected file from the tests' own table, not from the program's, so a wrong code in
// the program shows up as a difference.
std::string Patched(std::string bytes, std::size_t index) {
    bytes.replace(40, 8, std::string(test::ExpectedMechs[index].code) + "00usr");
    return bytes;
}

// Runs the built program as a separate process on a scratch folder, so what is checked is its exit
// status, its two output streams and the files it leaves.
class SelectTool : public ::testing::Test {
  protected:
    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    // Puts the program and -C with the scratch folder in front, so the tests need not change their
    // own current folder. With set and 14 the command ends in "-C", the folder, "set", "14".
    std::vector<std::string> Command(std::vector<std::string> args) const {
        std::vector<std::string> argv = {TKX_SELECT, "-C", dir_.Path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    RunResult Tool(std::vector<std::string> args) const { return test::Run(Command(args)); }

    test::ScratchDir dir_;
};

TEST_F(SelectTool, ListIsTheCatalogueInOrder) {
    std::string expected;
    for (std::size_t i = 0; i < test::ExpectedMechs.size(); ++i) expected += Row(i);
    const RunResult r = Tool({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// A 'Mech may be given by number, code or name, whatever the case of the letters and with leading
// zeros in a number. Both set and show answer with the same row.
TEST_F(SelectTool, SetByIndexCodeOrNameThenShow) {
    const struct {
        std::string mech;
        std::size_t index;
    } cases[] = {
        {"14", 14},          {"tbr", 14},         {"TBR", 14},
        {"timber wolf", 14}, {"TIMBER WOLF", 14}, {"0", 0},
        {"00", 0},           {"frm", 0},          {"firemoth", 0},
        {"23", 23},          {"bhm", 23},         {"stone rhino", 23},
        {"incubus", 2},      {"vxn", 2},          {"Warhammer iic", 17},
    };
    const std::string original = MakeRecord(837);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mech);
        // Starts from the original each time; several cases choose the same 'Mech, and after the
        // first of them a set that wrote nothing would go unnoticed.
        WriteBytes(File(), original);
        const RunResult set = Tool({"set", c.mech});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, Row(c.index));
        EXPECT_EQ(ReadBytes(File()), Patched(original, c.index));

        const RunResult show = Tool({"show"});
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.out, Row(c.index));
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

TEST_F(SelectTool, ShowEscapesAFieldThatNamesNoMech) {
    // The length 8 is given because the field holds a zero byte, at which a plain C string would
    // end.
    WriteBytes(File(), MakeRecord(836, std::string("ab\0\tc\\\xff\x1a", 8)));
    const RunResult r = Tool({"show"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The backslash is escaped as well as the unprintable bytes; otherwise a field holding the
    // text \x00 could not be told from one holding a zero byte.
    EXPECT_EQ(r.out, "unknown\tab\\x00\\x09c\\x5c\\xff\\x1a\n");
}

// Status 2 means the command line was wrong, and 1 that the work failed. The file here is a valid
// one, so a command carried out in spite of its bad arguments would show in the output or the
// bytes.
TEST_F(SelectTool, UsageProblemsExitTwoAndWriteNothing) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"set", "xyz"}, "unknown 'Mech \"xyz\""},
        {{"set", "24"}, "unknown 'Mech \"24\""},
        {{"set", "-1"}, "unknown 'Mech \"-1\""},
        {{"set", "timber"}, "unknown 'Mech \"timber\""},
        {{"set", ""}, "unknown 'Mech \"\""},
        {{"set"}, "set needs a 'Mech"},
        {{"set", "14", "15"}, "too many arguments for set"},
        {{"list", "x"}, "too many arguments for list"},
        {{"show", "14"}, "too many arguments for show"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{}, "no command given"},
        {{"-C"}, "-C needs a folder"},
    };
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // The arguments follow the fixture's own -C and folder. The empty list thus tests a command
    // line with options only, and the lone -C is a second one with nothing after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the text. What follows may vary.
        EXPECT_EQ(r.err.rfind("tkx-select: " + c.says, 0), 0u) << r.err;
        EXPECT_EQ(ReadBytes(File()), original);
    }
    // An unknown 'Mech is answered with what would have been accepted.
    EXPECT_NE(Tool({"set", "xyz"}).err.find(Row(14)), std::string::npos);
}

TEST_F(SelectTool, HelpAndVersion) {
    const RunResult help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tkx-select", 0), 0u) << help.out;
    const RunResult version = Tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match must cover the whole output, so extra text or a missing line end fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tkx-select [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST_F(SelectTool, MissingFileOrFolderExitsOneAndCreatesNothing) {
    for (const std::string command : {"show", "set"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command};
        // Without a 'Mech the command would stop as a usage problem with status 2, before it
        // looked for the file.
        if (command == "set") args.push_back("14");
        const RunResult r = Tool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(dir_.Entries().empty());

    const fs::path nowhere = dir_ / "nowhere";
    // Calls Run directly, because Tool would put the existing scratch folder into the command
    // first.
    const RunResult r = test::Run({TKX_SELECT, "-C", nowhere.string(), "set", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    // The folder given with -C must exist already; the tool may not make it on the way to saving.
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(SelectTool, FolderNamedLikeTheFileCountsAsMissing) {
    fs::create_directory(File());
    const RunResult r = Tool({"set", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tkx-select: File \"mw2prm.cfg\" not found!\n");
    // A save must not put anything into the folder that stands where the file should be.
    EXPECT_TRUE(fs::is_empty(File()));
}

// Both commands load the record first, so show refuses a short file just as set does, with the
// same words.
TEST_F(SelectTool, WrongSizesAreRefusedAndLeftAlone) {
    for (const std::size_t size : {0u, 1u, 47u, 48u, 835u}) {
        SCOPED_TRACE(size);
        const std::string original = MakeRecord(size);
        WriteBytes(File(), original);
        for (const auto& args : {std::vector<std::string>{"show"}, {"set", "14"}}) {
            const RunResult r = Tool(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(
                r.err.find("is " + std::to_string(size) + " bytes long, expected at least 836"),
                std::string::npos)
                << r.err;
        }
        EXPECT_EQ(ReadBytes(File()), original);
    }
}

// Runs as a user whom permission bits stop, even when the tests run as root.
class Unprivileged : public SelectTool {
  protected:
    // Wraps the whole command, so the tool itself runs without root's power to pass over
    // permission bits. The checks afterwards still run as the tests' own user.
    RunResult ToolAsUser(std::vector<std::string> args) const {
        return test::Run(test::AsUnprivileged(Command(args)));
    }
    void SetUp() override {
        // setpriv is needed only when the tests run as root; otherwise the command is run
        // unchanged.
        if (::geteuid() == 0 && !test::HaveProgram("setpriv")) {
            // A skipped test is easily overlooked in CI, so there the missing program counts as a
            // failure.
            if (test::InCi()) FAIL() << "setpriv (util-linux) is needed to test permissions";
            GTEST_SKIP() << "install util-linux's setpriv to test permissions as root";
        }
    }
};

// Replacing a file by rename needs write permission on the folder, not on the file. The tool must
// therefore find out that the file itself is read-only, and refuse before it replaces anything.
TEST_F(Unprivileged, ReadOnlyFileIsRefused) {
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);  // a rename would get through; must not
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0444), 0);

    const RunResult r = ToolAsUser({"set", "14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mw2prm.cfg: cannot open for writing: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    // Writable again: the same command now succeeds.
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    // Shows that the file's mode was the sole reason for the refusal, and not the folder or the
    // change of user.
    EXPECT_EQ(ToolAsUser({"set", "14"}).status, 0);
    EXPECT_EQ(ReadBytes(File()), Patched(original, 14));
}

TEST_F(Unprivileged, UnreadableFileIsReported) {
    // mkdtemp makes the folder with mode 0700, so another user could not even reach the file, and
    // the error would be about the wrong thing.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // Write permission for the owner alone: neither the owner nor the other user can read the
    // file.
    ASSERT_EQ(::chmod(File().c_str(), 0200), 0);

    for (const auto& args : {std::vector<std::string>{"show"}, {"set", "14"}}) {
        const RunResult r = ToolAsUser(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("mw2prm.cfg: cannot open for reading: Permission denied"),
                  std::string::npos)
            << r.err;
    }
    // The tests' own user must be able to read the file again for the comparison, as it may not be
    // root.
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    EXPECT_EQ(ReadBytes(File()), original);
}

// With the folder at 0555 no temporary file can be made in it, yet the file is writable. The save
// must then fall back to writing into the existing file.
TEST_F(Unprivileged, FolderWithoutRoomForANewFileIsRewrittenInPlace) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);

    const RunResult r = ToolAsUser({"set", "21"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(File()), Patched(original, 21));
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    // The same inode shows that the file was written in place and not swapped for a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
}

// A failure made to happen at one system call of a run, through strace's fault injection.
struct Fault {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* call;   // a regular expression for the call's line in strace -y output
    const char* error;  // errno name
    const char* says;   // what the message must contain
    bool replaced;      // whether the new contents are in place all the same
};

// The rows follow the order of the steps in a save. With -y, strace prints the path behind each
// descriptor, which lets a pattern tell the temporary file from the record or the folder. Once the
// rename is done the new contents are in place, so only the folder's flush has replaced set to
// true.
const Fault Faults[] = {
    {"OpenForReading", R"(^openat\(.*"mw2prm\.cfg", O_RDONLY)", "EACCES",
     "mw2prm.cfg: cannot open for reading: Permission denied", false},
    {"Read", R"(^read\(\d+<[^>]*/mw2prm\.cfg>)", "EIO",
     "mw2prm.cfg: cannot read: Input/output error", false},
    {"OpenForWriting", R"(^openat\(.*"mw2prm\.cfg", O_WRONLY)", "EROFS",
     "mw2prm.cfg: cannot open for writing: Read-only file system", false},
    {"CreateTemporary", R"(^openat\(.*\.mw2prm\.cfg\.\w+", O_RDWR\|O_CREAT\|O_EXCL)", "ENOSPC",
     "mw2prm.cfg: cannot create a temporary file in", false},
    {"SetPermissions", R"(^fchmod\()", "EIO",
     "mw2prm.cfg: cannot set the permissions of the temporary file", false},
    {"Write", R"(^pwrite64\(\d+<[^>]*/\.mw2prm\.cfg\.)", "EIO",
     "mw2prm.cfg: cannot write the temporary file", false},
    {"WriteDiskFull", R"(^pwrite64\(\d+<[^>]*/\.mw2prm\.cfg\.)", "ENOSPC", "No space left on device",
     false},
    {"FlushFile", R"(^fsync\(\d+<[^>]*/\.mw2prm\.cfg\.)", "EIO",
     "mw2prm.cfg: cannot flush the temporary file", false},
    {"CloseFile", R"(^close\(\d+<[^>]*/\.mw2prm\.cfg\.)", "EIO",
     "mw2prm.cfg: cannot close the temporary file", false},
    {"Rename", R"(^rename(at2?)?\()", "EXDEV", "mw2prm.cfg: cannot replace the file with", false},
    {"FlushFolder", R"(^fsync\(\d+<[^>]*/tkx-test-\w+>\))", "EIO",
     "mw2prm.cfg: saved, but cannot flush its folder", true},
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name << ' ' << fault.error;
}

// Must include each call that a pattern in Faults names. A call left out is not logged in the dry
// run, and its test stops with no match. Rename is listed in three forms because the library may
// use any of them.
const char* const TracedCalls = "openat,read,write,pwrite64,fchmod,fsync,close,rename,renameat,renameat2";

// Runs the save under strace once for each row of Faults. It needs strace and treats its absence
// as Unprivileged treats that of setpriv.
class InjectedFault : public SelectTool, public ::testing::WithParamInterface<Fault> {
  protected:
    void SetUp() override {
        if (!test::HaveProgram("strace")) {
            if (test::InCi()) FAIL() << "strace is needed for the fault-injection tests";
            GTEST_SKIP() << "install strace to run the fault-injection tests";
        }
    }

    // Under strace, the leak checker cannot run; what is tested here is the file.
    static std::vector<std::string> Traced(std::vector<std::string> strace,
                                           const std::vector<std::string>& argv) {
        // env sets the variable for the traced program only. With -qq strace keeps its own remarks
        // out of the error output, which the test expects to begin with the tool's name.
        strace.insert(strace.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq"});
        // Ends strace's options, so the tool's own -C is not taken for one of them.
        strace.push_back("--");
        strace.insert(strace.end(), argv.begin(), argv.end());
        return strace;
    }
};

// Works in two runs of the same command. The first, undisturbed, finds the number of the wanted
// call among calls of that name; the second makes just that one fail. Both start from the same
// file so that the numbering carries over.
TEST_P(InjectedFault, LeavesTheFileAsItWasAndSaysWhy) {
    const Fault& fault = GetParam();
    const std::string original = MakeRecord(836);
    const std::vector<std::string> argv = Command({"set", "14"});

    // A dry run tells which call to fail: the how-manieth of its kind.
    WriteBytes(File(), original);
    // The log lies beside the scratch folder, not in it, so the folder holds nothing but the
    // record.
    const fs::path log = dir_.Path().parent_path() / (dir_.Path().filename().string() + ".trace");
    const RunResult dry = test::Run(
        Traced({"-y", "-e", std::string("trace=") + TracedCalls, "-o", log.string()}, argv));
    ASSERT_EQ(dry.status, 0) << dry.err;
    std::istringstream lines(ReadBytes(log));
    fs::remove(log);
    const std::regex wanted(fault.call);
    std::string syscall;
    int nth = 0;
    std::map<std::string, int> seen;
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find('('));
        // Counts each line before it is tested, so the number starts at 1 and includes calls for
        // other files, such as reads while the program starts. If the third read line matches, nth
        // is 3.
        const int count = ++seen[name];
        if (std::regex_search(line, wanted)) {
            syscall = name;
            nth = count;
            break;
        }
    }
    // Stops here if the pattern fits no call, as a second run without a fault would prove nothing.
    ASSERT_GT(nth, 0) << "no call matched " << fault.call;

    // The dry run has saved the new 'Mech, so the original bytes are put back first.
    WriteBytes(File(), original);
    // Makes an option such as inject=fsync:error=EIO:when=2, which fails the second fsync only.
    // The trace itself goes to /dev/null to keep it out of the error output.
    const RunResult r = test::Run(
        Traced({"-e", "trace=" + syscall, "-o", "/dev/null", "-e",
                "inject=" + syscall + ":error=" + fault.error + ":when=" + std::to_string(nth)},
               argv));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(fault.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tkx-select: ", 0), 0u) << r.err;
    // A failure before or at the rename must leave the old bytes whole; after it, the new record
    // is complete though the run still ends with status 1.
    EXPECT_EQ(ReadBytes(File()), fault.replaced ? Patched(original, 14) : original);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"})
        << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(EachStep, InjectedFault, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
