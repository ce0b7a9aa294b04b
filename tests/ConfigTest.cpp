// The record's load and save, in process, on fixtures made here.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "Support.h"
#include "config/Config.h"
#include "config/Mechs.h"
#include "platform/Application.h"
#include "platform/IoError.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

// One captured message box. It owns its strings because the handler is handed views that need not
// outlive the call.
struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Runs the load and save in this process, inside an empty folder of the test's own. ReadConfig and
// WriteConfig take no path and report the bare name mw2prm.cfg, so the current folder decides
// which file they touch.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.Path());
        // These are globals of the program and would carry over from the previous test in the same
        // process. The tests of refused saves depend on ConfigLoaded starting as false.
        tkx::ConfigHead = tkx::ConfigTail = tkx::MechName = tkx::ConfigMech = "";
        tkx::ConfigLoaded = false;
        tkx::MechType = 0;
        // The handler captures this, so it must be taken out again before the fixture is
        // destroyed; TearDown does so.
        platform::SetMessageBoxHandler(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                boxes_.push_back({std::string(text), std::string(caption), flags});
            });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler({});
        // Leaves the scratch folder before dir_ is destroyed, since that removes the folder and
        // the next test asks for the current path.
        fs::current_path(oldCwd_);
    }

    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    // Picks a 'Mech as the program would: the index goes in first, then MakeMechName derives
    // MechName from it. Indexes outside 0 to 23 are allowed here, and the refusal is then expected
    // from WriteConfig.
    static void Choose(std::int32_t index) {
        tkx::MechType = index;
        tkx::MakeMechName();
    }

    test::ScratchDir dir_;
    fs::path oldCwd_;
    std::vector<Box> boxes_;
};

// Gives the bytes a save should produce: offsets 40 to 47 replaced, all else kept. The field must
// be eight characters long or the size changes, and fewer than 40 bytes make replace throw.
std::string Patched(std::string bytes, std::string_view field) {
    bytes.replace(40, 8, field);
    return bytes;
}

// Index and file size: the record's own length, and longer files whose extra bytes must stay.
class RoundTrip : public ConfigTest,
                  public ::testing::WithParamInterface<std::tuple<int, std::size_t>> {};

// Loads, chooses and saves once for each pair of index and size, checking how the record is split
// in memory as well as what reaches the disk.
TEST_P(RoundTrip, ChangesOnlyTheMechField) {
    const auto [index, size] = GetParam();
    const std::string original = MakeRecord(size);
    WriteBytes(File(), original);

    tkx::ReadConfig();
    EXPECT_TRUE(tkx::ConfigLoaded);
    EXPECT_EQ(tkx::ConfigHead, original.substr(0, 40));
    EXPECT_EQ(tkx::ConfigMech, "frm00usr");
    // Head, field and tail cover the file without a gap: 0 to 39, 40 to 47, and 48 to the end,
    // extra bytes included. With 837 bytes the tail is 789 long.
    EXPECT_EQ(tkx::ConfigTail, original.substr(48));
    // A load fills ConfigMech from the file but leaves MechName alone; only a choice gives it a
    // value.
    EXPECT_EQ(tkx::MechName, "");

    Choose(index);
    tkx::WriteConfig();

    const std::string expected = Patched(original, tkx::MechName);
    const std::string saved = ReadBytes(File());
    // Must stop the test on a mismatch, because the loop below indexes both strings up to size.
    ASSERT_EQ(saved.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(saved[i], expected[i]) << "byte at offset " << i;
    }
    // The expected bytes were built from MechName itself, so a wrong name would agree with them.
    // This compares the field with the table's code instead.
    EXPECT_EQ(saved.substr(40, 8),
              std::string(tkx::Mechs[static_cast<std::size_t>(index)].Code) + "00usr");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"mw2prm.cfg"})
        << "a temporary file was left";
}

// Three indexes with three sizes make nine runs: the first, a middle and the last 'Mech, each with
// the smallest accepted file, one byte more, and 4099 bytes.
INSTANTIATE_TEST_SUITE_P(IndexesAndSizes, RoundTrip,
                         ::testing::Combine(::testing::Values(0, 14, 23),
                                            ::testing::Values(836, 837, 4096 + 3)));

// Spells both fields out as literals, so it holds the format down even if the table and
// MakeMechName went wrong together: frm00usr becomes tbr00usr for index 14.
TEST_F(ConfigTest, ExampleFromTheGame) {
    const std::string original = MakeRecord(836, "frm00usr");
    WriteBytes(File(), original);
    tkx::ReadConfig();
    Choose(14);
    tkx::WriteConfig();
    EXPECT_EQ(ReadBytes(File()), Patched(original, "tbr00usr"));
}

TEST_F(ConfigTest, ShortFilesAreRefusedAndLeftAlone) {
    // The sizes sit on the edges of the record: empty, one byte, the field cut by one byte, the
    // field complete without a tail, and one byte short of 836.
    for (const std::size_t size : {0u, 1u, 47u, 48u, 835u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string original = MakeRecord(size);
        WriteBytes(File(), original);
        try {
            tkx::ReadConfig();
            ADD_FAILURE() << "load accepted a short file";
        } catch (const platform::IoError& e) {
            EXPECT_EQ(e.File(), "mw2prm.cfg");
            // The message must give both the size found and the size needed, for example "835
            // bytes" and "836".
            EXPECT_NE(e.Reason().find(std::to_string(size) + " bytes"), std::string::npos)
                << e.what();
            EXPECT_NE(e.Reason().find("836"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(tkx::ConfigLoaded);
        Choose(14);
        // A 'Mech has been chosen, so the failed load is the only reason left for the save to
        // refuse.
        EXPECT_THROW(tkx::WriteConfig(), platform::IoError);
        EXPECT_EQ(ReadBytes(File()), original);
    }
    // A short file is reported by the exception alone; the box is kept for a missing file.
    EXPECT_TRUE(boxes_.empty());
}

// The load shows one box and then throws EndOfProgram with status 0, so its caller never gets
// control back.
TEST_F(ConfigTest, MissingFileSaysSoAndEndsAtOnce) {
    // Nothing there; then a folder of that name, which counts as missing too.
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "nothing");
        // The handler appends, so without this the second round would count the first round's box
        // too.
        boxes_.clear();
        if (folder) fs::create_directory(File());
        // Taken after the folder is made, so the comparison further down sees only what the load
        // itself adds.
        const auto before = dir_.Entries();

        bool carriedOn = false;
        // Starts at a value the program does not use here, so the 0 checked below must have come
        // from the exception.
        int status = -1;
        try {
            tkx::ReadConfig();
            carriedOn = true;
        } catch (const platform::EndOfProgram& end) {
            status = end.status;
        }
        EXPECT_FALSE(carriedOn);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "File \"mw2prm.cfg\" not found!");
        EXPECT_EQ(boxes_[0].caption, "Error!");
        EXPECT_EQ(boxes_[0].flags, 0u);
        EXPECT_EQ(dir_.Entries(), before) << "nothing may be created";
        EXPECT_FALSE(tkx::ConfigLoaded);
    }
}

// Takes the two conditions for a save one at a time: first a chosen 'Mech without a load, then a
// load without a usable 'Mech.
TEST_F(ConfigTest, SaveRefusesWithoutACompleteLoadOrAValue) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);

    Choose(14);  // never loaded
    EXPECT_THROW(tkx::WriteConfig(), platform::IoError);

    tkx::ReadConfig();
    // The nearest indexes outside the table, whose valid range is 0 to 23.
    for (const std::int32_t index : {-1, 24}) {
        Choose(index);
        try {
            tkx::WriteConfig();
            ADD_FAILURE() << "saved without a 'Mech for index " << index;
        } catch (const platform::IoError& e) {
            EXPECT_EQ(e.Step(), "not saved");
        }
    }
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(tkx::ConfigHead, original.substr(0, 40)) << "a refused save changes nothing";
}

// Loads twice and compares contents, inode and modification time. A new inode would betray a file
// replaced by an identical copy, and a new time one rewritten in place.
TEST_F(ConfigTest, LoadNeverChangesTheFile) {
    const std::string original = MakeRecord(900);
    WriteBytes(File(), original);
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    tkx::ReadConfig();
    tkx::ReadConfig();
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Both parts of the time are needed: a rewrite within the same second shows only in the
    // nanoseconds.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Among the modes, 0604 lets others read but not the group, a mix that no usual umask would
// produce by chance.
TEST_F(ConfigTest, SaveKeepsPermissionBitsAndOwner) {
    for (const mode_t mode : {0600, 0640, 0644, 0664, 0604}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        WriteBytes(File(), MakeRecord());
        // Set explicitly, since the mode of a newly written file depends on the umask of whoever
        // runs the tests.
        ASSERT_EQ(::chmod(File().c_str(), mode), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
        }

        tkx::ReadConfig();
        Choose(3);
        tkx::WriteConfig();

        struct stat st {};
        ASSERT_EQ(::stat(File().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        // Confirms that the save really took place; an untouched file would pass the checks on
        // mode and owner as well.
        EXPECT_EQ(ReadBytes(File()).substr(40, 8), "prg00usr");
    }
}

// A save that renamed a new file over mw2prm.cfg would turn the link into a plain file and leave
// the real one stale. The checks on the links and on the real file's bytes catch each half of
// that.
TEST_F(ConfigTest, SymbolicLinksAreFollowedAndKept) {
    // A relative link, a link to a link, and an absolute one.
    fs::create_directories(dir_ / "game" / "data");
    const fs::path real = dir_ / "game" / "data" / "real.cfg";
    const std::string original = MakeRecord(840);
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, target
    };
    const Case cases[] = {
        {"relative", {{"mw2prm.cfg", "game/data/real.cfg"}}},
        {"chain", {{"game/hop", "data/real.cfg"}, {"mw2prm.cfg", "game/hop"}}},
        {"absolute", {{"mw2prm.cfg", real}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left bhm00usr in the file, so it starts afresh; otherwise a save that
        // did nothing would pass.
        WriteBytes(real, original);
        for (const auto& [link, target] : c.links) {
            // mw2prm.cfg is still the previous case's link, and create_symlink fails on a name
            // that exists.
            fs::remove(dir_ / link);
            fs::create_symlink(target, dir_ / link);
        }
        tkx::ReadConfig();
        Choose(23);
        tkx::WriteConfig();
        for (const auto& [link, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
            // Compares the stored target text, so a relative link rewritten as an absolute one
            // would fail too.
            EXPECT_EQ(fs::read_symlink(dir_ / link), target);
        }
        EXPECT_EQ(ReadBytes(real), Patched(original, "bhm00usr"));
        for (const auto& entry : fs::directory_iterator(real.parent_path())) {
            EXPECT_EQ(entry.path().filename(), "real.cfg") << "left behind: " << entry.path();
        }
    }
}

// The two links point at each other, so opening either name fails with ELOOP. That differs from a
// name that isn't there, and must not end the program with "not found".
TEST_F(ConfigTest, LinkLoopIsReportedNotTakenForMissing) {
    fs::create_symlink("other", File());
    fs::create_symlink("mw2prm.cfg", dir_ / "other");
    try {
        tkx::ReadConfig();
        ADD_FAILURE() << "a link loop was loaded";
    } catch (const platform::IoError& e) {
        EXPECT_EQ(e.Code(), ELOOP) << e.what();
    }
    EXPECT_TRUE(boxes_.empty());
}

// There is no load between the saves, so the first must leave the loaded record fit for another.
// Only the second choice may show in the file: index 2 gives vxn00usr.
TEST_F(ConfigTest, ASecondSaveInTheSameRunWorks) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::ReadConfig();
    Choose(1);
    tkx::WriteConfig();
    Choose(2);
    tkx::WriteConfig();
    EXPECT_EQ(ReadBytes(File()), Patched(original, "vxn00usr"));
}

}  // namespace
