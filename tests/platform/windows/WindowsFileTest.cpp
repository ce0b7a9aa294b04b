// The record's save where Windows decides: the read-only attribute, and files held by other
// programs.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AtCall.h"
#include "ConfigFixture.h"
#include "IoError.h"
#include "OtherProgram.h"
#include "windows/Text.h"

namespace {

using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;
using test::win::IdOf;

// Another program's handle on the file, with the sharing it allows.
class Holder {
  public:
    Holder(const std::filesystem::path& file, DWORD share, DWORD access = GENERIC_READ)
        : handle_(CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { Release(); }
    [[nodiscard]] bool Holding() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Handle() const { return handle_; }
    // What the file holds, read through this handle from its start.
    [[nodiscard]] std::string Contents() const {
        std::string bytes(4096, '\0');
        DWORD read = 0;
        OVERLAPPED start{};
        if (!ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &start)) {
            return "(cannot read: error " + std::to_string(GetLastError()) + ")";
        }
        bytes.resize(read);
        return bytes;
    }
    void Release() {
        if (Holding()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

TEST_F(ConfigTest, ReadOnlyAttributeIsRefusedAndLeftAlone) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    ASSERT_TRUE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_READONLY));
    Choose(14);
    {
        const tkx::platform::IoError e =
            IoErrorOf("a read-only file was written", [&] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(e.Step(), "cannot open for writing") << e.what();
        EXPECT_EQ(e.Code(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(test::Difference(ReadBytes(File()), original), "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    ASSERT_TRUE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "tbr00usr")), "");
}

// What becomes of a load and a save while another program holds the file.
enum class Held { Replaced, InPlace, NotRead, NotWritten };

struct Hold {
    const char* name;
    DWORD access;  // 0: nobody holds it
    DWORD share;
    Held outcome;
};

void PrintTo(const Hold& h, std::ostream* out) {
    *out << h.name;
}

constexpr DWORD ReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD All = ReadWrite | FILE_SHARE_DELETE;

// A file another program holds open is written itself, so that the program goes on with the
// file the name leads to; where it lets nobody write, the save is refused.
const Hold Holds[] = {
    {"Nobody", 0, 0, Held::Replaced},
    {"ReaderSharingNothing", GENERIC_READ, 0, Held::NotRead},
    {"ReaderSharingReading", GENERIC_READ, FILE_SHARE_READ, Held::NotWritten},
    {"ReaderSharingReadingAndWriting", GENERIC_READ, ReadWrite, Held::InPlace},
    {"ReaderSharingAll", GENERIC_READ, All, Held::InPlace},
    {"WriterSharingNothing", GENERIC_WRITE, 0, Held::NotRead},
    {"WriterSharingReading", GENERIC_WRITE, FILE_SHARE_READ, Held::NotWritten},
    {"WriterSharingReadingAndWriting", GENERIC_WRITE, ReadWrite, Held::InPlace},
    {"WriterSharingAll", GENERIC_WRITE, All, Held::InPlace},
};

class HeldByAnotherProgram : public ConfigTest, public ::testing::WithParamInterface<Hold> {};

// The other program opened the file first, as the game does while it runs.
TEST_P(HeldByAnotherProgram, SavedAsAPlainWriteWouldBeAndNoCopyIsLeft) {
    const Hold& h = GetParam();
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    const auto before = IdOf(File());
    std::optional<Holder> holder;
    if (h.access != 0) {
        holder.emplace(File(), h.share, h.access);
        ASSERT_TRUE(holder->Holding());
    }
    if (h.outcome == Held::NotRead) {
        const tkx::platform::IoError e =
            IoErrorOf("loaded a file held from reading", [] { tkx::config::ReadConfig(); });
        EXPECT_EQ(e.what(), "mw2prm.cfg: cannot open for reading: " +
                                tkx::platform::SystemMessage(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(tkx::config::ConfigLoaded);
    } else {
        tkx::config::ReadConfig();
        Choose(14);
    }
    if (h.outcome == Held::NotWritten) {
        const tkx::platform::IoError e =
            IoErrorOf("wrote a file held from writing", [] { (void)tkx::config::WriteConfig(); });
        EXPECT_EQ(e.what(), "mw2prm.cfg: cannot open for writing: " +
                                tkx::platform::SystemMessage(ERROR_SHARING_VIOLATION));
    } else if (h.outcome != Held::NotRead) {
        EXPECT_EQ(tkx::config::WriteConfig(), "");
    }
    const bool saved = h.outcome == Held::Replaced || h.outcome == Held::InPlace;
    const std::string expected = saved ? Patched(original, "tbr00usr") : original;
    if (holder) {
        // Still open, on the file the name leads to, and reading what it holds.
        EXPECT_EQ(IdOf(holder->Handle()), IdOf(File()));
        if (h.access == GENERIC_READ) {
            EXPECT_EQ(test::Difference(holder->Contents(), expected), "");
        }
        holder.reset();
    }
    EXPECT_EQ(test::Difference(ReadBytes(File()), expected), "");
    const bool replaced = IdOf(File()) != before;
    EXPECT_EQ(replaced, h.outcome == Held::Replaced)
        << (replaced ? "a new file took the name" : "the file itself was kept");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
    EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, HeldByAnotherProgram, ::testing::ValuesIn(Holds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, FileHeldForAMomentIsWaitedFor) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // As a virus scanner does: nobody else may open the file until it lets go, which it does
    // while the load waits to try again.
    Holder holder(File(), 0);
    ASSERT_TRUE(holder.Holding());
    const test::win::AtCall pause(test::win::Call::Pause, [&](const auto&) {
        holder.Release();
        return std::optional<DWORD>(0);
    });
    EXPECT_NO_THROW(tkx::config::ReadConfig());
    EXPECT_TRUE(pause.Met()) << "the load did not wait";
    EXPECT_TRUE(tkx::config::ConfigLoaded);
    Choose(0);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "frm00usr")), "");
}

// A program that opens the file while the save flushes its new file, sharing everything as the
// game may, and keeps it open: the file itself is written, so that the holder's next write is
// not lost in an old file that no longer has the name.
TEST_F(ConfigTest, HolderThatComesDuringTheSaveSeesTheSavedFile) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::config::ReadConfig();
    Choose(14);
    const test::win::FileId before = IdOf(File());
    std::optional<Holder> holder;
    const test::win::AtCall flush(test::win::Call::Flush, [&](const auto&) {
        holder.emplace(File(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       GENERIC_READ | GENERIC_WRITE);
        return std::optional<DWORD>(0);
    });
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    ASSERT_TRUE(flush.Met());
    ASSERT_TRUE(holder && holder->Holding());
    EXPECT_EQ(IdOf(File()), before) << "a new file took the name from under the holder";
    EXPECT_EQ(test::Difference(holder->Contents(), Patched(original, "tbr00usr")), "");
}

TEST_F(ConfigTest, OtherSpellingsArePatchedAndKeepTheirNames) {
    // Windows finds the file in any case by itself; the save must not respell it.
    const std::string original = MakeRecord();
    for (const char* spelling : {"MW2PRM.CFG", "Mw2Prm.Cfg"}) {
        SCOPED_TRACE(spelling);
        WriteBytes(dir_ / spelling, original);
        tkx::config::ReadConfig();
        EXPECT_EQ(tkx::config::ConfigFile, std::filesystem::path(spelling));
        Choose(14);
        EXPECT_EQ(tkx::config::WriteConfig(), "");
        EXPECT_EQ(test::Difference(ReadBytes(dir_ / spelling), Patched(original, "tbr00usr")), "");
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{spelling});
        std::filesystem::remove(dir_ / spelling);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace

TEST_F(ConfigTest, FileWithSeveralNamesStaysOneFile) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    ASSERT_TRUE(CreateHardLinkW((dir_ / "backup.cfg").c_str(), File().c_str(), nullptr));
    tkx::config::ReadConfig();
    Choose(14);
    EXPECT_EQ(tkx::config::WriteConfig(), "");
    EXPECT_EQ(test::Difference(ReadBytes(File()), Patched(original, "tbr00usr")), "");
    EXPECT_EQ(test::Difference(ReadBytes(dir_ / "backup.cfg"), Patched(original, "tbr00usr")), "");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"backup.cfg", "mw2prm.cfg"}));
}
