/*
 * Checks the mech table and the lookups over it against a separately written list of expected
 * rows. Row numbers tie everything together: a row stored in MechType becomes an eight-character
 * field in MechName through MakeMechName, and FindMechByField turns that field back into the row.
 * Names, codes, typed prefixes and arrow steps give row numbers too, with -1 for no row. MechType
 * and MechName are shared state, so a test sets them before each call it checks.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Config.h"
#include "ExpectedMechs.h"
#include "Mechs.h"
#include "TypingCases.h"

namespace {

TEST(Mechs, TableIsTheGamesCatalogueInOrder) {
    // A fatal check, because the loop indexes both tables by the same i and a shorter expected
    // table would be read past its end.
    ASSERT_EQ(tkx::config::Mechs.size(), test::ExpectedMechs.size());
    for (std::size_t i = 0; i < tkx::config::Mechs.size(); ++i) {
        EXPECT_EQ(tkx::config::Mechs[i].Name, test::ExpectedMechs[i].name) << "row " << i;
        EXPECT_EQ(tkx::config::Mechs[i].Code, test::ExpectedMechs[i].code) << "row " << i;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Mechs, EveryRowGivesItsCodeAndTheSuffix) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < test::ExpectedMechs.size(); ++i) {
        tkx::config::MechType = static_cast<std::int32_t>(i);
        tkx::config::MakeMechName();
        EXPECT_EQ(tkx::config::MechName, std::string(test::ExpectedMechs[i].code) + "00usr")
            << "row " << i;
        EXPECT_EQ(tkx::config::MechName.size(), 8u);
        seen.insert(tkx::config::MechName);
        EXPECT_EQ(tkx::config::FindMechByField(tkx::config::MechName),
                  static_cast<std::int32_t>(i));
        if (::testing::Test::HasFailure()) break;
    }
    // Counts distinct fields: two rows with the same code would collapse into one set entry and
    // leave 23.
    EXPECT_EQ(seen.size(), 24u) << "values must all differ";
}

TEST(Mechs, IndexOutsideTheTableLeavesNoValue) {
    for (const std::int32_t index : {-1, 24, INT32_MIN, INT32_MAX}) {
        // A filler of full field length shows that a bad index clears the name instead of leaving
        // the previous one.
        tkx::config::MechName = "stale!!!";
        tkx::config::MechType = index;
        tkx::config::MakeMechName();
        EXPECT_EQ(tkx::config::MechName, "") << "index " << index;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Mechs, FieldsThatNameNoRow) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero byte, and the split literal stops the escape from
    // swallowing the next digit: "\00usr" would hold one zero byte, not a zero byte and the digit
    // 0.
    for (const std::string& field : {""s, "tbr00us"s, "tbr00usX"s, "TBR00usr"s, "abc00usr"s,
                                     "tbr\0"
                                     "0usr"s,
                                     "tbr00usrx"s, "00usrtbr"s}) {
        EXPECT_EQ(tkx::config::FindMechByField(field), std::nullopt) << field;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Mechs, NamesAndCodesAreFoundInAnyCase) {
    const struct {
        std::string_view text;
        std::int32_t byName;
        std::int32_t byCode;
    } cases[] = {
        {"Firemoth", 0, -1},   {"firemoth", 0, -1},    {"STONE RHINO", 23, -1},
        {"dire wolf", 21, -1}, {"Dire Wolf ", -1, -1}, {"Dire", -1, -1},
        {"", -1, -1},          {"tbr", -1, 14},        {"TBR", -1, 14},
        {"bhm", -1, 23},       {"tbr00usr", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tkx::config::FindMechByName(c.text), c.byName) << c.text;
        EXPECT_EQ(tkx::config::FindMechByCode(c.text), c.byCode) << c.text;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Mechs, APrefixCompletesTheFirstRowInListOrder) {
    for (const test::TypingCase& c : test::TypingCases) {
        EXPECT_EQ(tkx::config::CompleteMech(c.keys), c.position) << c.keys;
        if (::testing::Test::HasFailure()) break;
    }
    // Rows later in the list that share the prefix never win.
    EXPECT_EQ(tkx::config::CompleteMech("W"), 17);
    // Rows 17 and 18 both begin with these five letters, so the earlier one wins until the sixth
    // letter, "w", rules it out.
    EXPECT_EQ(tkx::config::CompleteMech("warha"), 17);
    EXPECT_EQ(tkx::config::CompleteMech("Warhaw"), 18);
    EXPECT_EQ(tkx::config::CompleteMech("D"), 21);
    // Every name begins with an empty prefix, yet it completes nothing rather than row 0.
    EXPECT_EQ(tkx::config::CompleteMech(""), -1);
    EXPECT_EQ(tkx::config::CompleteMech("Stone Rhino!"), -1);
}

TEST(Mechs, AnArrowStepsFromThePositionAndStopsAtTheEnds) {
    const struct {
        int position, step, row;
    } cases[] = {{0, 1, 1},  {14, 1, 15},  {14, -1, 13}, {23, 1, 23}, {0, -1, 0},
                 {-1, 1, 0}, {-1, -1, -1}, {24, 1, 0},   {22, 1, 23}, {1, -1, 0}};
    // Positions outside the table count as no selection: from -1 or 24 a step down lands on row 0,
    // while a step up from -1 stays at -1.
    for (const auto& c : cases) {
        EXPECT_EQ(tkx::config::StepMech(c.position, c.step), c.row) << c.position << " " << c.step;
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
