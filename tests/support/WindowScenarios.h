#pragma once
// What every selector window does with its button and its file, written once and run against
// each window: a window's tests give a Driver for their form and instantiate the suite with it,
//   INSTANTIATE_TYPED_TEST_SUITE_P(Qt, WindowScenarios, ::testing::Types<QtDriver>);
// A Driver is made before the file exists and has:
//   void Make()                       makes the form, which loads the file
//   void Type(std::string_view keys)  types into the list's field, its text selected first
//   void Backspace()
//   std::optional<int> Press()        presses the button: the exit status, or nullopt when the
//                                     window stays
//   bool Stays() const                the form is still there to be used
//   bool ButtonOn() const
//   int Rows() const                  the rows of the list
//   void Bar(const fs::path& file)    makes the file impossible to open for writing, as this
//   void Unbar(const fs::path& file)  system's users meet it, and undoes that
//   bool NoWindowLeft() const

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Application.h"
#include "AtTheFlush.h"
#include "ConfigFixture.h"
#include "ErrorReport.h"
#include "Support.h"

namespace test {

template <typename Driver>
class WindowScenarios : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        tkx::platform::SetApplicationTitle("Tkx");
    }

    // The one box shown, an error report whose text begins with start and ends with a full
    // stop.
    void ExpectOneReport(std::string_view start) const {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text.rfind(start, 0), 0u) << boxes_[0].text;
        EXPECT_EQ(boxes_[0].text.back(), '.');
        EXPECT_EQ(boxes_[0].caption, "Tkx");
        EXPECT_EQ(boxes_[0].flags, tkx::platform::StopIcon);
    }

    Driver window_;
};

TYPED_TEST_SUITE_P(WindowScenarios);

TYPED_TEST_P(WindowScenarios, PressWritesThenConfirmsThenEnds) {
    // The list untouched, the last entry, a name in full, completed, and in another case.
    const struct {
        std::string_view keys;
        std::string field;
    } cases[] = {{"", "frm00usr"},
                 {"Stone", "bhm00usr"},
                 {"Timber Wolf", "tbr00usr"},
                 {"Warh", "whm00usr"},
                 {"dire wolf", "drw00usr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        this->boxes_.clear();
        const std::string original = MakeRecord(840, "ktf00usr");
        WriteBytes(this->File(), original);
        TypeParam window;
        window.Make();
        if (!c.keys.empty()) window.Type(c.keys);

        EXPECT_EQ(window.Press(), std::optional<int>(0))
            << "the program must end after the confirmation";
        ASSERT_NO_FATAL_FAILURE(this->ExpectPatchedAndConfirmed(original, c.field));
        if (::testing::Test::HasFailure()) break;
    }
}

TYPED_TEST_P(WindowScenarios, PressWithNoEntrySelectedIsRefusedAndTheWindowStays) {
    const std::string original = MakeRecord();
    WriteBytes(this->File(), original);
    this->window_.Make();
    this->window_.Type("Ti");
    this->window_.Backspace();

    EXPECT_EQ(this->window_.Press(), std::nullopt);
    this->ExpectOneReport("mw2prm.cfg: not saved: no 'Mech is selected.");
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), original), "");
    EXPECT_TRUE(this->window_.Stays());

    this->window_.Type("Nova");
    EXPECT_EQ(this->window_.Press(), std::optional<int>(0));
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), Patched(original, "nva00usr")), "");
}

TYPED_TEST_P(WindowScenarios, FailedSaveIsReportedAndASecondPressSucceeds) {
    const std::string original = MakeRecord();
    WriteBytes(this->File(), original);
    this->window_.Make();
    // After start-up, so that the load went through.
    this->window_.Bar(this->File());

    EXPECT_EQ(this->window_.Press(), std::nullopt);
    this->ExpectOneReport("mw2prm.cfg: cannot open for writing: ");
    EXPECT_TRUE(this->window_.Stays());
    EXPECT_TRUE(this->window_.ButtonOn());

    this->window_.Unbar(this->File());
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), original), "");
    EXPECT_EQ(this->window_.Press(), std::optional<int>(0));
    EXPECT_EQ(this->boxes_.back().caption, "File Patched!");
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), Patched(original, "frm00usr")), "");
}

TYPED_TEST_P(WindowScenarios, SaveRefusedForAnotherProgramsFileLoadsItForTheNextPress) {
    const std::string original = MakeRecord();
    WriteBytes(this->File(), original);
    this->window_.Make();
    this->window_.Type("Nova");
    // An editor's save while TKX saves, which its last look at the file finds.
    std::string other = MakeRecord(900, "whk00usr");
    other[0] = static_cast<char>(other[0] ^ 0x55);
    {
        AtTheFlush at([&] { return EditorSaves(this->File(), other); });
        EXPECT_EQ(this->window_.Press(), std::nullopt);
        ASSERT_TRUE(at.Met()) << "the save never flushed a new file";
    }
    this->ExpectOneReport(
        "mw2prm.cfg: not saved: another program replaced the file while saving; it has been "
        "loaded again, so that saving now keeps that change.");
    EXPECT_TRUE(this->window_.Stays());
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), other), "");

    // The next press saves the choice onto the editor's file, with every byte of it kept.
    EXPECT_EQ(this->window_.Press(), std::optional<int>(0));
    EXPECT_EQ(this->boxes_.back().caption, "File Patched!");
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), Patched(other, "nva00usr")), "");
}

TYPED_TEST_P(WindowScenarios, FailedLoadIsReportedAndAPressLoadsAgain) {
    const std::string cut = MakeRecord(47);
    const std::string_view tooShort =
        "mw2prm.cfg: cannot load: the file is 47 bytes long, expected at least 836.";
    WriteBytes(this->File(), cut);
    this->window_.Make();
    this->ExpectOneReport(tooShort);
    EXPECT_TRUE(this->window_.ButtonOn()) << "the load can be tried again";
    EXPECT_EQ(this->window_.Rows(), 24);

    // The cause still there: said again, and nothing written.
    this->boxes_.clear();
    EXPECT_EQ(this->window_.Press(), std::nullopt);
    this->ExpectOneReport(tooShort);
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), cut), "");
    EXPECT_TRUE(this->window_.Stays());

    // The file gone meanwhile: said so, and nothing made.
    std::filesystem::remove(this->File());
    this->boxes_.clear();
    EXPECT_EQ(this->window_.Press(), std::nullopt);
    this->ExpectOneReport("mw2prm.cfg: cannot load: the file is no longer in the folder.");
    EXPECT_TRUE(this->dir_.Entries().empty());
    EXPECT_TRUE(this->window_.Stays());

    // The whole file back: loaded, and the choice saved onto it.
    const std::string whole = MakeRecord();
    WriteBytes(this->File(), whole);
    this->window_.Type("Nova");
    EXPECT_EQ(this->window_.Press(), std::optional<int>(0));
    EXPECT_EQ(test::Difference(ReadBytes(this->File()), Patched(whole, "nva00usr")), "");
}

TYPED_TEST_P(WindowScenarios, MissingFileEndsBeforeTheWindowExists) {
    EXPECT_EQ(this->EndStatus([&] { this->window_.Make(); }), std::optional<int>(0))
        << "no window may be made";
    this->ExpectMissingFileBox();
    EXPECT_TRUE(this->window_.NoWindowLeft());
    EXPECT_TRUE(this->dir_.Entries().empty());
}

REGISTER_TYPED_TEST_SUITE_P(WindowScenarios, PressWritesThenConfirmsThenEnds,
                            PressWithNoEntrySelectedIsRefusedAndTheWindowStays,
                            FailedSaveIsReportedAndASecondPressSucceeds,
                            SaveRefusedForAnotherProgramsFileLoadsItForTheNextPress,
                            FailedLoadIsReportedAndAPressLoadsAgain,
                            MissingFileEndsBeforeTheWindowExists);

}  // namespace test
