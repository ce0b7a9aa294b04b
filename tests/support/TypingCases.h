#pragma once
// What typing into the list's field does, the same for every window: the text it then shows and
// the row it selects (-1 for none). Each row starts from a field whose text is all selected.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace test {

struct TypingCase {
    std::string_view keys;
    int position;
    std::string_view shows;
};

inline constexpr std::array<TypingCase, 13> TypingCases{{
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
    {"Warh", 17, "Warhammer IIC"},
    {"Warhaw", 18, "Warhawk"},
    {"dire wolf", 21, "dire wolf"},
}};

// Keys pressed after typing: presses is a space-separated list of Down, Up, Backspace, Open
// (Alt+Down, which opens the list), Escape, and text typed as it is. The list's position then
// follows the text, and the arrows start from that position; an arrow selects the whole text it
// shows, so that typing replaces it; the list opened and closed again chooses nothing.
struct KeysCase {
    std::string_view keys;
    std::string_view presses;
    int position;
    std::string_view shows;
};

inline constexpr std::array<KeysCase, 15> KeysCases{{
    {"Ti", "Down", 15, "Gargoyle"},
    {"Ti", "Up", 13, "Summoner"},
    {"Warh", "Down", 18, "Warhawk"},
    {"dire wolf", "Down", 22, "Kodiak"},
    {"Ti", "Backspace", -1, "Ti"},
    {"Ti", "Backspace Down", 0, "Firemoth"},
    {"Ti", "Backspace Up", -1, "Ti"},
    {"Q", "Down Down", 1, "Kitfox"},
    {"Stone Rhino", "Down", 23, "Stone Rhino"},
    {"F", "Up", 0, "Firemoth"},
    {"Nova", "Backspace", -1, "Nov"},
    {"Ti", "Down K", 1, "Kitfox"},
    {"Warh", "Up s", 7, "stormcrow"},
    {"Ko", "Backspace Open Escape", -1, "Ko"},
    {"Warh", "Open Escape", 17, "Warhammer IIC"},
}};

// The words of a KeysCase's presses, in order.
inline std::vector<std::string_view> Presses(std::string_view presses) {
    std::vector<std::string_view> words;
    while (!presses.empty()) {
        const std::size_t end = std::min(presses.find(' '), presses.size());
        if (end > 0) words.push_back(presses.substr(0, end));
        presses.remove_prefix(std::min(presses.size(), end + 1));
    }
    return words;
}

}  // namespace test
