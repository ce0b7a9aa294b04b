// The record's save where Windows decides: the read-only attribute, and files held by other
// programs.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFixture.h"
#include "IoError.h"

namespace {

using test::ConfigTest;
using test::MakeRecord;
using test::Patched;
using test::ReadBytes;
using test::WriteBytes;

// Another program's handle on the file, with the sharing it allows.
class Holder {
  public:
    Holder(const std::filesystem::path& file, DWORD share)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { Release(); }
    [[nodiscard]] bool Holding() const { return handle_ != INVALID_HANDLE_VALUE; }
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
    tkx::ReadConfig();
    ASSERT_TRUE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_READONLY));
    Choose(14);
    {
        const platform::IoError e =
            IoErrorOf("a read-only file was written", [&] { (void)tkx::WriteConfig(); });
        EXPECT_EQ(e.Step(), "cannot open for writing") << e.what();
        EXPECT_EQ(e.Code(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});

    ASSERT_TRUE(SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(tkx::WriteConfig(), "");
    EXPECT_EQ(ReadBytes(File()), Patched(original, "tbr00usr"));
}

TEST_F(ConfigTest, FileHeldWithoutDeleteSharingIsRewrittenInPlace) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::ReadConfig();
    Choose(23);
    // Open for reading and writing by others, but not for deleting: no new file can take its
    // place, and the file itself can be written, as a plain write would.
    Holder holder(File(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(tkx::WriteConfig(), "");
    EXPECT_EQ(ReadBytes(File()), Patched(original, "bhm00usr"));
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"});
    // The holder's handle is still on the file, and reads the new contents through it.
    EXPECT_EQ(holder.Contents(), Patched(original, "bhm00usr"));
}

TEST_F(ConfigTest, FileHeldForAMomentIsWaitedFor) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    // As a virus scanner does: nobody else may open the file until it lets go.
    Holder holder(File(), 0);
    ASSERT_TRUE(holder.Holding());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.Release();
    });
    EXPECT_NO_THROW(tkx::ReadConfig());
    release.join();
    EXPECT_TRUE(tkx::ConfigLoaded);
    Choose(0);
    EXPECT_EQ(tkx::WriteConfig(), "");
    EXPECT_EQ(ReadBytes(File()), Patched(original, "frm00usr"));
}

TEST_F(ConfigTest, FileHeldForLongIsReported) {
    WriteBytes(File(), MakeRecord());
    Holder holder(File(), 0);
    ASSERT_TRUE(holder.Holding());
    {
        const platform::IoError e =
            IoErrorOf("read a file another program holds", [&] { tkx::ReadConfig(); });
        EXPECT_EQ(e.Step(), "cannot open for reading") << e.what();
        EXPECT_EQ(e.Code(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_FALSE(tkx::ConfigLoaded);
}

TEST_F(ConfigTest, OtherSpellingsArePatchedAndKeepTheirNames) {
    // Windows finds the file in any case by itself; the save must not respell it.
    const std::string original = MakeRecord();
    for (const char* spelling : {"MW2PRM.CFG", "Mw2Prm.Cfg"}) {
        SCOPED_TRACE(spelling);
        WriteBytes(dir_ / spelling, original);
        tkx::ReadConfig();
        EXPECT_EQ(tkx::ConfigFile, std::filesystem::path(spelling));
        Choose(14);
        EXPECT_EQ(tkx::WriteConfig(), "");
        EXPECT_EQ(ReadBytes(dir_ / spelling), Patched(original, "tbr00usr"));
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{spelling});
        std::filesystem::remove(dir_ / spelling);
    }
}

}  // namespace

TEST_F(ConfigTest, FileWithSeveralNamesStaysOneFile) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    ASSERT_TRUE(CreateHardLinkW((dir_ / "backup.cfg").c_str(), File().c_str(), nullptr));
    tkx::ReadConfig();
    Choose(14);
    EXPECT_EQ(tkx::WriteConfig(), "");
    EXPECT_EQ(ReadBytes(File()), Patched(original, "tbr00usr"));
    EXPECT_EQ(ReadBytes(dir_ / "backup.cfg"), Patched(original, "tbr00usr"));
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"backup.cfg", "mw2prm.cfg"}));
}
