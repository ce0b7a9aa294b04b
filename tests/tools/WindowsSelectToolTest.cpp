// tkx-select on Windows: a file made read-only with attrib, as a user would; folders named in
// any script; Windows' own texts for failures.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectToolFixture.h"

namespace {

using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::RunResult;
using test::SelectTool;
using test::WriteBytes;

// The same command runs twice on the same file, with just the attribute changed in between, so the
// refusal can come from nothing else. The file and the folder's entries are checked after the
// refusal, as a file left behind by the attempt would show there.
TEST_F(SelectTool, AttribReadOnlyIsRefusedUntilLifted) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    ASSERT_EQ(test::Run({"attrib", "+r", File().string()}).status, 0);

    const RunResult refused = Tool({"set", "14"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("tkx-select: mw2prm.cfg: cannot open for writing: ", 0), 0u)
        << refused.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    ASSERT_EQ(test::Run({"attrib", "-r", File().string()}).status, 0);
    const RunResult saved = Tool({"set", "14"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, 14)), "");
}

// Windows finds MW2PRM.CFG when asked for mw2prm.cfg. The last check on the folder's entries
// compares the spelling exactly, so a save that recreated the file under the lower-case name would
// fail here.
TEST_F(SelectTool, UpperCaseFileIsPatchedAndKeepsItsName) {
    const std::filesystem::path upper = dir_ / "MW2PRM.CFG";
    const std::string original = MakeRecord();
    WriteBytes(upper, original);

    const RunResult set = Tool({"set", "14"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Tool({"show"}).out, test::Row(14));
    EXPECT_EQ(test::Difference(ReadBytes(upper), Patched(original, 14)), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"MW2PRM.CFG"});

    // Messages name it as the folder spells it.
    ASSERT_EQ(test::Run({"attrib", "+r", upper.string()}).status, 0);
    // Index 0 differs from the saved 14, so a write that got through in spite of the attribute
    // would show in the comparison below.
    const RunResult refused = Tool({"set", "0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("tkx-select: MW2PRM.CFG: cannot open for writing: ", 0), 0u)
        << refused.err;
    ASSERT_EQ(test::Run({"attrib", "-r", upper.string()}).status, 0);
    EXPECT_EQ(test::Difference(ReadBytes(upper), Patched(original, 14)), "");
}

// Commands in any letter case, as Windows' own commands take them.
TEST_F(SelectTool, CommandsAreTakenInAnyLetterCase) {
    std::string rows;
    for (std::size_t i = 0; i < test::ExpectedMechs.size(); ++i) rows += test::Row(i);
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // The rows build on each other: "SHOW" expects what "Set 1" saved just before it, and saved is
    // the index the file must hold after each row. The first two rows expect index 0, which the
    // fresh record already holds. Keep the order when adding rows.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::size_t saved;
    } cases[] = {
        {{"LIST"}, rows, 0},
        {{"List"}, rows, 0},
        {{"Set", "1"}, test::Row(1), 1},
        {{"SHOW"}, test::Row(1), 1},
        {{"SET", "TBR"}, test::Row(14), 14},
        {{"sHoW"}, test::Row(14), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult r = Tool(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, c.saved)), "");
        if (::testing::Test::HasFailure()) break;
    }
    // The words and their letter case are still echoed as typed.
    const RunResult extra = Tool({"LIST", "x"});
    // Status 2 marks a wrong command line, where the refusals of files and folders in these tests
    // give 1.
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err.rfind("tkx-select: too many arguments for LIST\n", 0), 0u) << extra.err;
}

// path::string() would convert to the ANSI code page and lose letters it lacks. u8string() keeps
// them, but its char8_t elements have to be copied into the plain char string that the output is
// compared with.
std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The text Windows gives for an error code, without the line end and spaces it puts after it:
// "Access is denied.\r\n" becomes "Access is denied.", ready to compare with a message that adds
// its own line end.
std::wstring SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Copied before LocalFree, as FormatMessageW allocated the buffer and leaves freeing it to the
    // caller.
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

// Goes through a path merely to have UTF-16 turned into UTF-8; the text need not name a file.
std::string Utf8Of(const std::wstring& text) {
    return Utf8Of(std::filesystem::path(text));
}

// Letters of three scripts, none of which one ANSI code page holds all of.
const std::filesystem::path Foreign = std::filesystem::path(u8"Игра ΤΚΧ 游戏");

TEST_F(SelectTool, AFolderOutsideTheAnsiCodePageArrivesWhole) {
    const std::filesystem::path dir = dir_ / Foreign;
    std::filesystem::create_directory(dir);
    const std::string original = test::MakeRecord();
    test::WriteBytes(dir / "mw2prm.cfg", original);
    const std::string folder = Utf8Of(dir);

    const RunResult set = test::Run({TKX_SELECT, "-C", folder, "set", "14"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, test::Row(14));
    EXPECT_EQ(test::Difference(test::ReadBytes(dir / "mw2prm.cfg"), test::Patched(original, 14)),
              "");
    // A message naming it, redirected to a file: UTF-8.
    const RunResult missing = test::Run({TKX_SELECT, "-C", folder + "-ÄÖ", "show"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("tkx-select: " + folder + "-ÄÖ: cannot change to this folder: ", 0),
              0u)
        << missing.err;
}

// Each row gives the fixed start of the message and the codes whose text may follow it. An empty
// list of codes means that the message is the tool's own and no system text is looked for.
TEST_F(SelectTool, FailuresAreToldInWindowsOwnWords) {
    const struct {
        std::vector<std::string> args;
        std::string start;
        std::vector<DWORD> codes;
    } cases[] = {
        {{"-C", Utf8Of(dir_ / "missing"), "show"},
         "tkx-select: " + Utf8Of(dir_ / "missing") + ": cannot change to this folder: ",
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
        {{"-C", Utf8Of(dir_.Path()), "show"}, "tkx-select: File \"mw2prm.cfg\" not found!", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {TKX_SELECT};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult run = test::Run(argv);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.err.rfind(c.start, 0), 0u);
        if (c.codes.empty()) continue;
        // What is left after the fixed start is the system's text and a line end. The line end is
        // dropped so that the rest can equal what SystemText returns for one of the codes.
        std::string reason = run.err.substr(c.start.size());
        reason.pop_back();
        bool known = false;
        for (const DWORD code : c.codes) known = known || reason == Utf8Of(SystemText(code));
        EXPECT_TRUE(known) << "not Windows' own text: " << reason;
        if (::testing::Test::HasFailure()) break;
    }
}

// Standard output that cannot be written: a handle open for reading only.
TEST_F(SelectTool, OutputThatCannotBeWrittenIsToldInWindowsOwnWords) {
    test::WriteBytes(File(), test::MakeRecord());
    // TRUE makes both handles inheritable; together with the TRUE given to CreateProcessW it lets
    // the child use them as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE readOnly = CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE err = CreateFileW((dir_ / "err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = readOnly;
    startup.hStdError = err;
    // Kept in a string of its own because CreateProcessW takes a command line it may write into,
    // not a constant.
    std::wstring command = std::filesystem::path(TKX_SELECT).wstring() + L" list";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    // The child has its own copies by now. Closing these leaves no writer on the err file once the
    // child has ended, so it can be read below.
    CloseHandle(readOnly);
    CloseHandle(err);
    // Before the process ends, GetExitCodeProcess would give STILL_ACTIVE instead of its status.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(status, 1u);
    // The file is read raw, so the line ends in "\r\n", where the results of test::Run are
    // compared with "\n".
    EXPECT_EQ(test::ReadBytes(dir_ / "err"), "tkx-select: standard output: cannot write: " +
                                                 Utf8Of(SystemText(ERROR_ACCESS_DENIED)) + "\r\n");
}

}  // namespace
