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

inline constexpr std::array<TypingCase, 16> TypingCases{{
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
    // Capitals, A and Z among them, as the lower-case letters; a code is no name.
    {"GRIZZLY", 12, "GRIZZLY"},
    {"NAGA", 16, "NAGA"},
    {"GRZ", -1, "GRZ"},
}};

// Keys pressed after typing: presses is a space-separated list of Down, Up, Left, Right, Home,
// End, PageDown, PageUp, Backspace, WheelDown and WheelUp (a notch of the mouse wheel over the
// field), Open (Alt+Down, which opens the list), F4 (which opens it too,
// and closes it as AltUp does, keeping the choice), Hover (the pointer
// comes to rest over the open list's third row), Enter, Click (on the row the open list
// highlights), Escape, Tab and ShiftTab (to the next control and back), AltK (Alt with a
// letter), KeypadDown and KeypadEnter (the keypad's, Num Lock off), and text typed as it is. The
// list's position then follows the text, and the arrows start from that position; an arrow selects
// the whole text it shows, so that typing replaces it, and so does the list once closed, whichever
// way. Closed with Escape, the list chooses nothing: the row chosen before it opened is chosen
// again.
struct KeysCase {
    std::string_view keys;
    std::string_view presses;
    int position;
    std::string_view shows;
};

inline constexpr std::array<KeysCase, 56> KeysCases{{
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
    {"Ko", "Backspace Open Escape Ti", 14, "Timber Wolf"},
    {"Warh", "Open Escape", 17, "Warhammer IIC"},
    {"Ti", "Open Down Down Escape", 14, "Timber Wolf"},
    {"Ti", "Open Down Down Escape K", 1, "Kitfox"},
    {"dire wolf", "Open Escape", 21, "Dire Wolf"},
    {"Ti", "Open Enter", 14, "Timber Wolf"},
    {"Ti", "Open Down Enter Ko", 22, "Kodiak"},
    {"Warh", "Open Down Click", 18, "Warhawk"},
    {"Warh", "Open Down Click Ko", 22, "Kodiak"},
    // The row under the pointer is the highlighted one: Enter chooses it, and the field says so.
    {"F", "F4 Hover Enter", 2, "Incubus"},
    {"F", "F4 Hover Enter Ko", 22, "Kodiak"},
    {"F", "F4 Hover Escape", 0, "Firemoth"},
    {"Ti", "Open Down AltUp", 15, "Gargoyle"},
    {"Ti", "F4 Down Down F4", 16, "Naga"},
    // Typed elsewhere than at the end, text is not completed.
    {"Tmber", "Left Left Left Left i", -1, "Timber"},
    {"Ti", "Backspace Home Right m", -1, "Tmi"},
    {"Ti", "Backspace Left Right m", 14, "Timber Wolf"},
    {"Ti", "Backspace Left m", -1, "Tmi"},
    // With the list closed, a page is the rows the open list shows, less one, as in Windows.
    {"Ti", "PageDown", 21, "Dire Wolf"},
    {"Ti", "PageUp", 7, "Stormcrow"},
    {"Ko", "PageDown", 23, "Stone Rhino"},
    {"F", "PageUp", 0, "Firemoth"},
    // Tab in the open list closes it with the highlighted row and goes on to the button; back
    // in the field the whole name is selected, so that typing replaces it.
    {"Ti", "Open Down Tab", 15, "Gargoyle"},
    {"Ti", "Open Down Tab ShiftTab K", 1, "Kitfox"},
    // Enter closes the open list when no row is highlighted too, choosing nothing.
    {"x", "Open Enter", -1, "x"},
    // Alt with a letter is no text, and completes nothing.
    {"Ti", "AltK", 14, "Timber Wolf"},
    {"Ti", "AltK m", 14, "Timber Wolf"},
    {"Ti", "KeypadDown K", 1, "Kitfox"},
    {"Ti", "Open KeypadDown KeypadEnter", 15, "Gargoyle"},
    // In the open list, Home, End, Left and Right move in the field's text, as in Windows' own
    // drop-down: the highlight stays where it was.
    {"Ti", "Open End Enter", 14, "Timber Wolf"},
    {"Ti", "Open Home Enter", 14, "Timber Wolf"},
    {"Ti", "Open Down Right Enter", 15, "Gargoyle"},
    {"Ti", "Open Down Left Enter", 15, "Gargoyle"},
    // A notch of the wheel over the field, the list closed, is an arrow.
    {"Ti", "WheelDown", 15, "Gargoyle"},
    {"Ti", "WheelUp", 13, "Summoner"},
    {"Ti", "WheelDown K", 1, "Kitfox"},
    {"x", "WheelDown", 0, "Firemoth"},
    {"Stone Rhino", "WheelDown", 23, "Stone Rhino"},
    // The open list's page is the same 7 rows.
    {"Ti", "Open PageDown Enter", 21, "Dire Wolf"},
    {"Ti", "Open PageUp Enter", 7, "Stormcrow"},
    {"Ti", "Open PageDown PageDown Enter", 23, "Stone Rhino"},
    {"F", "Open PageDown Enter", 7, "Stormcrow"},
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
