#pragma once
// The fixture of the in-process tests of the record and of the windows: a scratch folder as the
// current folder, fresh program-wide values, and the message boxes recorded instead of shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "Config.h"
#include "IoError.h"
#include "Mechs.h"
#include "Support.h"

namespace test {

namespace fs = std::filesystem;

struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
    std::string fieldOnDisk;  // the mech field in the file while the box was up
};

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.Path());
        tkx::config::ConfigHead = tkx::config::ConfigTail = tkx::config::MechName =
            tkx::config::ConfigMech = "";
        tkx::config::ConfigLoaded = false;
        tkx::config::MechType = 0;
        tkx::platform::SetMessageBoxHandler(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                std::string field;
                if (fs::is_regular_file(File())) {
                    const std::string bytes = ReadBytes(File());
                    if (bytes.size() >= 40) field = bytes.substr(40, 8);
                }
                boxes_.push_back({std::string(text), std::string(caption), flags, field});
            });
    }
    void TearDown() override {
        tkx::platform::SetMessageBoxHandler({});
        fs::current_path(oldCwd_);
    }

    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    // The one box of a save that went through, shown once the file held field, and the file
    // with every byte but the mech field's as in original.
    void ExpectPatchedAndConfirmed(const std::string& original, const std::string& field) const {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Custom 'Mech selected!");
        EXPECT_EQ(boxes_[0].caption, "File Patched!");
        EXPECT_EQ(boxes_[0].flags, 0u);
        EXPECT_EQ(boxes_[0].fieldOnDisk, field) << "written before the confirmation";
        EXPECT_EQ(Difference(ReadBytes(File()), Patched(original, field)), "");
    }

    // The report a load gives of 10,000 leftovers that are not the program's, beside the file.
    std::string ReportOfManyLeftovers() {
        WriteBytes(File(), MakeRecord());
        for (int i = 0; i < 10000; ++i) {
            WriteBytes(dir_ / (".mw2prm.cfg.tkx-new-" + std::to_string(10000000 + i)), "someone's");
        }
        tkx::config::ReadConfig();
        return boxes_.size() == 1 ? boxes_[0].text : "";
    }

    // The one box of a missing file: its text and caption, and no icon.
    void ExpectMissingFileBox() const {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "File \"mw2prm.cfg\" not found!");
        EXPECT_EQ(boxes_[0].caption, "Error!");
        EXPECT_EQ(boxes_[0].flags, 0u);
    }

    // The status action ended the program with, or nothing when it carried on to its end.
    static std::optional<int> EndStatus(const std::function<void()>& action) {
        try {
            action();
        } catch (const tkx::platform::EndOfProgram& end) {
            return end.status;
        }
        return std::nullopt;
    }

    // The tkx::platform::IoError that action throws. When it throws none, the test fails with
    // accepted, which says what was done that should have been refused.
    static tkx::platform::IoError IoErrorOf(std::string_view accepted,
                                            const std::function<void()>& action) {
        try {
            action();
        } catch (const tkx::platform::IoError& e) {
            return e;
        }
        ADD_FAILURE() << accepted;
        return tkx::platform::IoError("", "", "");
    }

    static void Choose(std::int32_t index) {
        tkx::config::MechType = index;
        tkx::config::MakeMechName();
    }

    ScratchDir dir_;
    fs::path oldCwd_;
    std::vector<Box> boxes_;
};

}  // namespace test
