// The command line's conventions: nothing the user typed reaches the terminal raw, -C is one
// folder, and output that cannot be written is a failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectToolFixture.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::Row;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string UnknownMech(const std::string& echoed) {
    return "tkx-select: unknown 'Mech \"" + echoed +
           "\"; give an index from 0 to 23, a code or a name:";
}

std::string Repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Every usage problem: status 2, nothing on standard output, the file untouched, and a first line
// on standard error that echoes what was typed with its control characters escaped.
TEST_F(SelectTool, UsageProblemsExitTwoAndWriteNothing) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"set", "xyz"}, UnknownMech("xyz")},
        {{"set", "24"}, UnknownMech("24")},
        {{"set", "-1"}, UnknownMech("-1")},
        {{"set", "timber"}, UnknownMech("timber")},
        {{"set", ""}, UnknownMech("")},
        // An index has at most two digits.
        {{"set", "014"}, UnknownMech("014")},
        {{"set"}, "tkx-select: set needs a 'Mech"},
        {{"set", "14", "15"}, "tkx-select: too many arguments for set"},
        {{"show", "14"}, "tkx-select: too many arguments for show"},
        {{"-h", "set"}, "tkx-select: too many arguments for -h"},
        {{"frobnicate"}, "tkx-select: unknown command \"frobnicate\""},
        {{"-"}, "tkx-select: unknown command \"-\""},
        // What is echoed is cut to 60 characters, an escaped byte being one.
        {{"set", std::string(3000, 'x')}, UnknownMech(std::string(60, 'x') + "...")},
        {{"set", std::string(60, 'y')}, UnknownMech(std::string(60, 'y'))},
        {{"set", std::string(61, '\x01')}, UnknownMech(Repeated("\\x01", 60) + "...")},
        {{std::string(100, 'z')},
         "tkx-select: unknown command \"" + std::string(60, 'z') + "...\""},
        {{"-" + std::string(100, 'z')},
         "tkx-select: unknown option \"-" + std::string(59, 'z') + "...\""},
        {{"list", "x"}, "tkx-select: too many arguments for list"},
        {{}, "tkx-select: no command given"},
        {{"-C"}, "tkx-select: -C needs a folder"},
        // The terminal's sequence that sets its title, with its bell.
        {{"set", "\x1b]2;x\x07"}, UnknownMech("\\x1b]2;x\\x07")},
        {{"set", "a\nb\tc\x7f"}, UnknownMech("a\\x0ab\\x09c\\x7f")},
        // Backslashes stay, common in Windows paths.
        {{"set", "a\\b"}, UnknownMech("a\\b")},
        {{"frob\x1b[2J"}, "tkx-select: unknown command \"frob\\x1b[2J\""},
        {{"-x\x1b"}, "tkx-select: unknown option \"-x\\x1b\""},
#ifndef _WIN32
        // A Windows program's help options and letter case are none here.
        {{"/?"}, "tkx-select: unknown command \"/?\""},
        {{"/h"}, "tkx-select: unknown command \"/h\""},
        {{"/help"}, "tkx-select: unknown command \"/help\""},
        {{"-?"}, "tkx-select: unknown option \"-?\""},
        {{"--HELP"}, "tkx-select: unknown option \"--HELP\""},
        {{"LIST"}, "tkx-select: unknown command \"LIST\""},
        {{"Set", "1"}, "tkx-select: unknown command \"Set\""},
        {{"SHOW"}, "tkx-select: unknown command \"SHOW\""},
        // Cut between characters, not inside one.
        {{"set", Repeated("\xc3\xa9", 61)}, UnknownMech(Repeated("\xc3\xa9", 60) + "...")},
        // Beyond ASCII (on Windows the arguments reach main in the ANSI code page, not as
        // given): a C1 control in UTF-8, raw, or bytes that start no character are escaped;
        // printable UTF-8 stays as typed.
        {{"set", "\xc2\x9b[31m"}, UnknownMech("\\xc2\\x9b[31m")},
        {{"set", "\x9b\xff"}, UnknownMech("\\x9b\\xff")},
        {{"set", "\xc0\xaf\xed\xa0\x80"}, UnknownMech("\\xc0\\xaf\\xed\\xa0\\x80")},
        {{"set", "T\xc3\xadmber \xe2\x80\x94 Wolf"},
         UnknownMech("T\xc3\xadmber \xe2\x80\x94 Wolf")},
#endif
    };
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(FirstLine(r.err), c.says) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
        if (::testing::Test::HasFailure()) break;
    }
    // An unknown 'Mech is answered with what would have been accepted.
    EXPECT_NE(Tool({"set", "xyz"}).err.find(Row(14)), std::string::npos);
}

TEST_F(SelectTool, FolderOptionIsOneFolderWithAName) {
    WriteBytes(File(), MakeRecord());
    const std::string dir = dir_.Path().string();
    const std::string nowhere = (dir_ / "no\x1b[1mwhere").string();
    std::string echoed = nowhere;
    echoed.replace(echoed.find('\x1b'), 1, "\\x1b");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"-C", "", "show"}, 2, "tkx-select: -C needs a folder, not an empty name"},
        {{"-C", dir, "-C", dir, "show"},
         2,
         "tkx-select: -C is given more than once; give one folder"},
        {{"-C", dir, "-C", "", "show"},
         2,
         "tkx-select: -C is given more than once; give one folder"},
        {{"-C"}, 2, "tkx-select: -C needs a folder"},
        {{"-C", nowhere, "show"}, 1, "tkx-select: " + echoed + ": cannot change to this folder: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv = {TKX_SELECT};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = test::Run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(FirstLine(r.err).rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(SelectTool, LoadSaysOneByteInTheSingular) {
    WriteBytes(File(), "x");
    const RunResult r = Tool({"show"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file is 1 byte long, expected at least 836"), std::string::npos)
        << r.err;
}

#ifndef _WIN32
// Output to a full disk (/dev/full) or to a closed descriptor.
TEST_F(SelectTool, OutputThatCannotBeWrittenIsAFailure) {
    const std::string original = MakeRecord(836, "frm00usr");
    const struct {
        std::vector<std::string> args;
        std::string redirect;
        std::string reason;
        std::string file;
        int status = 1;
    } cases[] = {
        {{"list"}, ">/dev/full", "No space left on device", original},
        {{"show"}, ">/dev/full", "No space left on device", original},
        {{"--help"}, ">/dev/full", "No space left on device", original},
        {{"--version"}, ">/dev/full", "No space left on device", original},
        // Saved, but the answer is lost: that is still said, and a status of its own says it.
        {{"set", "14"}, ">/dev/full", "No space left on device", Patched(original, 14), 3},
        {{"list"}, ">&-", "Bad file descriptor", original},
        {{"show"}, ">&-", "Bad file descriptor", original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.redirect);
        WriteBytes(File(), original);
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + c.redirect};
        const std::vector<std::string> command = Command(c.args);
        argv.insert(argv.end(), command.begin(), command.end());
        const RunResult r = test::Run(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "tkx-select: standard output: cannot write: " + c.reason + "\n");
        EXPECT_EQ(test::Difference(ReadBytes(File()), c.file), "");
        if (::testing::Test::HasFailure()) break;
    }
}
#endif

}  // namespace
