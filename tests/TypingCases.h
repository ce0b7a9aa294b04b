#pragma once
// What typing into the list's field does, the same for every window: the text it then shows and
// the row it selects (-1 for none). Each row starts from a field whose text is all selected.

#include <array>
#include <string_view>

namespace test {

struct TypingCase {
    std::string_view keys;
    int position;
    std::string_view shows;
};

inline constexpr std::array<TypingCase, 10> TypingCases{{
    {"Ti", 14, "Timber Wolf"},
    {"ti", 14, "timber Wolf"},
    {"ma", 8, "mad Dog"},
    {"Sto", 7, "Stormcrow"},
    {"Ston", 23, "Stone Rhino"},
    {"K", 1, "Kitfox"},
    {"Ko", 22, "Kodiak"},
    {"Marauder IIC", 19, "Marauder IIC"},
    {"Q", -1, "Q"},
    {"Timber Wolves", -1, "Timber Wolves"},
}};

}  // namespace test
