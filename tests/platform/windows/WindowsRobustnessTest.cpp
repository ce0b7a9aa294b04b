// tkx-select.exe under Wine, held inside its save by strace while another program acts, made to
// fail a step, and ended by TerminateProcess at random moments of its save.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "KillMoments.h"
#include "OtherProgram.h"
#include "SelectToolFixture.h"
#include "Support.h"
#include "Wine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;
using test::win::Changed;
using test::win::Copies;
using test::win::Folder;
using test::win::FolderDifference;
using test::win::Original;
using test::win::Other;
using test::win::Removed;
using test::win::Replaced;
using test::win::Said;
using test::win::Saved;
using test::win::Touched;

fs::path SelectToolFile() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / TKX_SELECT;
}

// Waits until the save's new file is in dir, or until until() says to stop looking.
template <typename Stop>
bool CopyAppears(const fs::path& dir, Stop until) {
    for (const auto end = Clock::now() + std::chrono::minutes(1); Clock::now() < end;) {
        if (!Copies(dir).empty()) return true;
        if (until()) return false;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Stopped by strace as the one fsync the save makes under Wine, FlushFileBuffers of its new
// file, returns, and held so until the test has let another program act or killed it; or with
// that fsync failing as a failing drive's would.

struct Held {
    const char* name;
    const char* inject;                                           // strace's injection into fsync
    DWORD (*act)(const fs::path& dir, const std::string& other);  // none: nothing is done
    DWORD otherGets;
    bool killed;  // the program is killed once the other program has acted
    // tkx-select's report, "{folder}" for its folder; ending in ": ", how it starts (the
    // system's reason follows); empty: saved
    std::string says;
    Folder files;        // in the end
    bool loads = false;  // a second tkx-select.exe shows the file while the save is held
};

void PrintTo(const Held& h, std::ostream* out) {
    *out << h.name;
}

std::string NotSaved(const char* why) {
    return std::string("mw2prm.cfg: not saved: ") + why;
}

// The program stops itself, as the test sees in the trace; the test lets it go on.
constexpr const char* Hold = "signal=SIGSTOP";

const Held Helds[] = {
    {"WriteInPlace",
     Hold,
     test::win::WriteInPlace,
     0,
     false,
     NotSaved(Changed),
     {{"mw2prm.cfg", Touched}}},
    {"ReplacedWithABackup",
     Hold,
     test::win::ReplaceWithBackup,
     0,
     false,
     NotSaved(Replaced),
     {{"editor.bak", Original}, {"mw2prm.cfg", Other}}},
    {"Removed", Hold, test::win::Remove, 0, false, NotSaved(Removed), {}},
    // The save's handle keeps a rename over the file out.
    {"MovedOver",
     Hold,
     test::win::MoveOver,
     ERROR_ACCESS_DENIED,
     false,
     "",
     {{"mw2prm.cfg", Saved}}},
    // Its new file goes with it, marked for deletion: no start after it is needed.
    {"Killed", Hold, nullptr, 0, true, "", {{"mw2prm.cfg", Original}}},
    // The new file is the running save's, held open and in the folder's turn: the load shows the
    // file as it was, says nothing of the new file and leaves it.
    {"Loaded", Hold, nullptr, 0, false, "", {{"mw2prm.cfg", Saved}}, true},
    {"FlushFails",
     "error=EIO",
     nullptr,
     0,
     false,
     "mw2prm.cfg: cannot flush the new file in {folder} to disk: ",
     {{"mw2prm.cfg", Original}}},
};

bool HaveStrace() {
    return test::win::RunLinux({"/bin/sh", "-c", "command -v strace"}).status == 0;
}

class HeldInTheFlush : public test::SelectTool, public ::testing::WithParamInterface<Held> {
  protected:
    // Waits until strace says the program has stopped, or until the run ends, and keeps the
    // Linux process id its line starts with: Wine may run the program in a process of its own,
    // not the one it was started as.
    [[nodiscard]] bool Stopped(const test::win::LinuxRun& run) {
        constexpr std::string_view Line = " --- stopped by SIGSTOP ---";
        for (const auto end = Clock::now() + std::chrono::minutes(1); Clock::now() < end;) {
            const std::string trace = fs::exists(Trace()) ? ReadBytes(Trace()) : "";
            if (const std::size_t at = trace.find(Line); at != std::string::npos) {
                const std::size_t newline = trace.rfind('\n', at);
                const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
                stopped_ = trace.substr(start, at - start);
                return true;
            }
            if (run.Ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Sends the held program a signal, by its Linux process id; true once sent.
    bool Signal(const char* signal) {
        holding_ = false;
        return test::win::RunLinux({"/bin/sh", "-c", R"sh(kill -"$0" "$1")sh", signal, stopped_})
                   .status == 0;
    }
    // A test that failed while the program was held does not leave it stopped.
    void TearDown() override {
        if (holding_ && !stopped_.empty()) Signal("KILL");
    }

    [[nodiscard]] fs::path Trace() const { return held_ / "trace"; }

    test::ScratchDir held_;  // the trace
    std::string stopped_;    // the Linux process id of the program strace stopped
    bool holding_ = false;
};

TEST_P(HeldInTheFlush, TheOtherProgramsWorkIsKept) {
    const Held& h = GetParam();
    if (!test::win::UnderWine()) GTEST_SKIP() << "holds the save through strace, under Wine";
    if (!HaveStrace()) {
        if (test::InCi()) FAIL() << "strace is needed";
        GTEST_SKIP() << "install strace to hold the save";
    }
    const std::string original = MakeRecord();
    const std::string other = MakeRecord(900, "bhm00usr");
    WriteBytes(File(), original);

    const test::win::LinuxRun run(
        {"strace", "-f", "-qq", "-o", test::win::LinuxName(Trace()), "-e", "trace=fsync", "-e",
         std::string("inject=fsync:") + h.inject + ":when=1", "wine",
         test::win::LinuxName(SelectToolFile()), "-C", dir_.Path().string(), "set", "14"});
    const bool held = h.act != nullptr || h.killed || h.loads;
    if (held) {
        holding_ = true;
        ASSERT_TRUE(Stopped(run)) << "the save was not held after its flush";
        if (h.act != nullptr) {
            EXPECT_EQ(h.act(dir_.Path(), other), h.otherGets);
        }
        if (h.loads) {
            EXPECT_EQ(Copies(dir_.Path()).size(), 1u) << "the save's new file, while it is held";
            const RunResult shown = Tool({"show"});
            EXPECT_EQ(shown.err, "") << "the load, which ended with " << shown.status;
            if (shown.err.empty()) {
                EXPECT_EQ(shown.status, 0) << "the load";
            }
            EXPECT_EQ(shown.out, test::Row(0)) << "the load";
        }
        ASSERT_FALSE(run.Ended()) << "the save went on while it was held";
        ASSERT_TRUE(Signal(h.killed ? "KILL" : "CONT")) << "the held program was not let go";
    }
    const RunResult result = run.Wait();
    if (h.killed) {
        // Wine removes what the program left marked once it has seen it go.
        for (const auto end = Clock::now() + std::chrono::minutes(1);
             !Copies(dir_.Path()).empty() && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (h.says.empty()) {
        EXPECT_EQ(result.err, "") << "the save, which ended with " << result.status;
        if (result.err.empty()) {
            EXPECT_EQ(result.status, 0) << "the save";
        }
        EXPECT_EQ(result.out, test::Row(14)) << "the save";
    } else {
        EXPECT_EQ(result.status, 1);
        const std::string says = "tkx-select: " + Said(h.says, dir_.Path());
        if (says.ends_with(": ")) {
            EXPECT_EQ(result.err.rfind(says, 0), 0u) << result.err;
        } else {
            // Whole: the run ends after the refusal, so nothing more (a load again) is claimed.
            EXPECT_EQ(result.err, says + '\n');
        }
    }
    EXPECT_EQ(FolderDifference(dir_.Path(), h.files, original, other), "");
}

INSTANTIATE_TEST_SUITE_P(Wine, HeldInTheFlush, ::testing::ValuesIn(Helds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Ended by TerminateProcess at random moments from the start of its save, each followed by the
// next start.

class Process {
  public:
    explicit Process(const std::vector<std::string>& argv) {
        std::wstring command = test::CommandLine(argv);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Wine now and then refuses a start while the last one killed is still being torn
        // down; the start is not what these rows test.
        DWORD error = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info_)) {
                error = 0;
                break;
            }
            error = GetLastError();
        }
        if (error != 0) {
            throw std::runtime_error("cannot start " + argv.front() + ": error " +
                                     std::to_string(error));
        }
        CloseHandle(info_.hThread);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        TerminateProcess(info_.hProcess, Killed);
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hProcess);
    }

    [[nodiscard]] bool Ended() const { return WaitForSingleObject(info_.hProcess, 0) == 0; }
    void Kill() const { TerminateProcess(info_.hProcess, Killed); }
    // Its exit code, Killed when it was ended.
    [[nodiscard]] DWORD Wait() const {
        WaitForSingleObject(info_.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

    static constexpr DWORD Killed = 99;

  private:
    PROCESS_INFORMATION info_{};
};

void SpinFor(std::chrono::microseconds wait) {
    for (const auto end = Clock::now() + wait; Clock::now() < end;) {
    }
}

class KillsInsideTheSave : public test::SelectTool {
  protected:
    std::vector<std::string> Set(std::size_t mech) const {
        return Command({"set", std::to_string(mech)});
    }

    static constexpr std::size_t Mechs[2] = {0, 14};
};

TEST_F(KillsInsideTheSave, FileIsAlwaysOneWholeRecordAndTheNextStartLeavesNoCopy) {
    const std::string records[2] = {MakeRecord(), Patched(MakeRecord(), Mechs[1])};
    WriteBytes(File(), records[0]);
    // Each save sets the 'Mech the file does not hold.
    const auto next = [&] { return Set(Mechs[ReadBytes(File()) == records[0] ? 1 : 0]); };

    // How long the save's hidden files are in the folder, undisturbed: from its new file to the
    // removal of the old one. A save that ends before the test has seen its new file tells
    // nothing, and another is made.
    std::vector<Clock::duration> spans;
    for (int tries = 0; spans.size() < 9 && tries < 200; ++tries) {
        const Process save(next());
        const bool seen = CopyAppears(dir_.Path(), [&] { return save.Ended(); });
        const auto from = Clock::now();
        while (seen && !Copies(dir_.Path()).empty()) {
        }
        if (seen) spans.push_back(Clock::now() - from);
        ASSERT_EQ(save.Wait(), 0u);
    }
    ASSERT_EQ(spans.size(), 9u) << "in 200 saves, the test saw the new file of only "
                                << spans.size();
    std::sort(spans.begin(), spans.end());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(spans[4]);

    // Runs go on past Runs until enough kills landed on each side of the replacement, up to
    // MaxRuns.
    test::KillMoments moments(span * 3 / 2, 0.5, 20261224);
    int before = 0;  // killed with the old record in place
    int after = 0;   // killed once the new one had taken its place
    int missed = 0;  // ended by itself, or killed before its new file was seen
    constexpr int Runs = 250;
    constexpr int Wanted = Runs / 10;
    constexpr int MaxRuns = 4 * Runs;
    int run = 0;
    for (; run < Runs || ((before < Wanted || after < Wanted) && run < MaxRuns); ++run) {
        const std::string was = ReadBytes(File());
        {
            const Process save(next());
            const bool inside = CopyAppears(dir_.Path(), [&] { return save.Ended(); });
            if (inside) SpinFor(moments.Next());
            save.Kill();
            const bool killed = save.Wait() == Process::Killed;
            // Killed between the replacement's two renames, the name is empty until the next
            // start puts the newer file back.
            const RunResult shown = Tool({"show"});
            ASSERT_EQ(shown.status, 0) << "run " << run << ": " << shown.err;
            ASSERT_EQ(shown.err, "") << "run " << run;
            ASSERT_TRUE(fs::exists(File())) << "run " << run << ": no file, the folder holds "
                                            << testing::PrintToString(dir_.Entries());
            const std::string now = ReadBytes(File());
            ASSERT_EQ(shown.out, test::Row(now == records[0] ? Mechs[0] : Mechs[1]))
                << "run " << run;
            ASSERT_TRUE(now == records[0] || now == records[1])
                << "run " << run << ": " << test::Difference(now, was);
            if (!inside || !killed) {
                ++missed;
                if (inside) moments.After();
            } else if (now == was) {
                ++before;
                moments.Before();
            } else {
                ++after;
                moments.After();
            }
        }
        ASSERT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"}) << "run " << run;
    }
    std::printf(
        "%d runs, a save's hidden files last %lld us, kills up to %lld us after the new file: "
        "%d killed before the replacement, %d after it, %d ended by themselves or were killed "
        "before their new file was seen\n",
        run, static_cast<long long>(span.count()), static_cast<long long>(moments.Latest().count()),
        before, after, missed);
    EXPECT_GE(before, Wanted) << "in " << run << " runs, few kills landed before the replacement";
    EXPECT_GE(after, Wanted) << "in " << run << " runs, few kills landed after the replacement";
}

// ---------------------------------------------------------------------------------------------
// Three saves and two loads at once, over and over, as scripts or a second window run them: the
// saves take turns in the folder, a load waits for a running save's two renames, and a save that
// is refused says truly why.

class SavesAndLoadsAtOnce : public test::SelectTool {};

TEST_F(SavesAndLoadsAtOnce, EachEndsTrulyAndTheFileIsOneSavedRecord) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    constexpr std::size_t Savers[] = {14, 6, 23};
    std::vector<std::string> rows = {test::Row(0)};
    for (const std::size_t mech : Savers) rows.push_back(test::Row(mech));
    const std::string refused = std::string("tkx-select: mw2prm.cfg: not saved: ") + Replaced;
    constexpr int Rounds = 60;
    std::mutex lock;
    std::vector<std::string> wrong;
    int saves = 0;
    int refusals = 0;
    const auto run = [&](const std::vector<std::string>& args, bool saving) {
        for (int i = 0; i < Rounds; ++i) {
            const RunResult r = Tool(args);
            // A save prints its own 'Mech; a load, one that a save wrote, or the original.
            const bool ok = r.status == 0 && r.err.empty() &&
                            (saving ? r.out == test::Row(std::stoul(args[1]))
                                    : std::find(rows.begin(), rows.end(), r.out) != rows.end());
            // Only where a save waited past its turn: another's file came under the name between
            // its open and its look.
            const bool truly = saving && r.status == 1 && r.err.rfind(refused, 0) == 0;
            const std::lock_guard<std::mutex> hold(lock);
            saves += saving && ok;
            refusals += truly;
            if (!ok && !truly && wrong.size() < 3) {
                wrong.push_back(args[0] + " ended " + std::to_string(r.status) + ", printed \"" +
                                r.out + "\": " + r.err);
            }
            if (!wrong.empty()) return;
        }
    };
    std::vector<std::thread> all;
    for (const std::size_t mech : Savers) {
        all.emplace_back(run, std::vector<std::string>{"set", std::to_string(mech)}, true);
    }
    for (int i = 0; i < 2; ++i) all.emplace_back(run, std::vector<std::string>{"show"}, false);
    for (std::thread& t : all) t.join();
    std::printf("%d saves, %d refused, another having saved first\n", saves, refusals);
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_GT(saves, 0);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
    const std::string now = ReadBytes(File());
    EXPECT_TRUE(std::any_of(std::begin(Savers), std::end(Savers),
                            [&](std::size_t mech) { return now == Patched(original, mech); }))
        << "not a saved record: " << test::Difference(now, original);
}

}  // namespace
