#pragma once
// What screen readers are told about a control, beyond what the system's own accessible objects
// say: for a control whose text is not its name (a combo box's is its value).

#include <windows.h>

#include <string_view>

namespace tkx::win32 {

// UTF-8 texts that live as long as the program (constants). With no name, the system's object
// names the control (a button, by its text).
struct AccessibleTexts {
    std::string_view name;
    std::string_view description;
};

// From now on, MSAA clients (and UI Automation clients, through its MSAA proxy) asking control
// for itself get the texts' name and description, and its text as its value where the system's
// object gives none; everything else as the system's object tells it. COM is entered on this
// thread once a client first asks.
void Describe(HWND control, const AccessibleTexts& texts);

// As Describe, for a list box (a combo box's drop-down list): where the system's object tells of
// no children (Wine's), its rows are its children, each named by its text.
void DescribeList(HWND list, const AccessibleTexts& texts);

}  // namespace tkx::win32
