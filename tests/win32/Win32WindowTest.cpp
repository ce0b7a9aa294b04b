// The selector window on Win32, created hidden and driven with window messages as Windows
// itself sends them: WM_CHAR for typing, CB_SHOWDROPDOWN, BM_CLICK.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "AtCall.h"
#include "Config.h"
#include "ConfigFixture.h"
#include "Dpi.h"
#include "ErrorReport.h"
#include "ExpectedMechs.h"
#include "Form.h"
#include "MainUnit.h"
#include "Mechs.h"
#include "Support.h"
#include "TKX.xpm"
#include "Texts.h"
#include "TypingCases.h"
#include "Win32Application.h"
#include "WindowScenarios.h"
#include "windows/Text.h"

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::WriteBytes;
using tkx::platform::Utf8;
using tkx::platform::Wide;
namespace fs = std::filesystem;

// The buffer holds 255 characters and the terminator; a longer text comes back cut, so it should
// not be used to compare texts beyond that length.
std::string TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Utf8(text);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Where a control is inside its parent's client area, and how large it is.
RECT PlaceOf(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    // Both corners are mapped as two points, from the screen to the parent. The button, for
    // instance, is measured from the panel that holds it and not from the form, which is why the
    // expected figures are small.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// GetObjectW copies the description, and the font handle stays with the window, so nothing is
// freed here. A negative lfHeight is the height of the characters: 10 points are -13 at 96 dpi (10
// * 96 / 72 = 13.3) and -20 at 144 dpi.
LOGFONTW FontOf(HWND window) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    GetObjectW(handle, sizeof font, &font);
    return font;
}

// A null module means the running test program, so this reads the resources linked into the test
// itself. ResourceOf does the same for another program file. An absent resource gives an empty
// string; the loaded bytes are part of the module and need no freeing.
std::string Resource(LPCWSTR type, LPCWSTR name) {
    const HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    return std::string(bytes, SizeofResource(nullptr, found));
}

// A callback of the system's calling convention, which a lambda has not on 32-bit Windows.
BOOL CALLBACK CountDialog(HWND window, LPARAM counter) {
    // #32770 is the system's class for dialogs, message boxes included, so windows of other
    // classes on this thread are not counted. Returning TRUE keeps the enumeration going to the
    // last window.
    if (ClassOf(window) == L"#32770") ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// Top-level windows of this thread (other tests' windows are on the same desktop).
int WindowsOfThisThread() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountDialog, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The edit control inside the combo box, which gets the keys a user types. Messages sent to the
// combo box itself would miss the edit control's own handling.
HWND FieldOf(const tkx::win32::TMainForm& form) {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(form.MechList, &parts);
    return parts.hwndItem;
}

// The list that drops down is a window apart from the form, so it cannot be found among the form's
// children; the combo box has to be asked for it.
HWND RowsOf(const tkx::win32::TMainForm& form) {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(form.MechList, &parts);
    return parts.hwndList;
}

// Types keys into the list's field, its whole text selected first, as on entering it.
void Type(const tkx::win32::TMainForm& form, std::string_view keys) {
    const HWND field = FieldOf(form);
    // From 0 to -1 selects the whole text, so the first character replaces what was there instead
    // of being added to it.
    SendMessageW(field, EM_SETSEL, 0, -1);
    for (const char key : keys) SendMessageW(field, WM_CHAR, static_cast<WPARAM>(key), 1);
}
void Key(const tkx::win32::TMainForm& form, WPARAM key) {
    SendMessageW(FieldOf(form), WM_KEYDOWN, key, 1);
    // The high bits say that the key was down before and is now let go, as in a real WM_KEYUP; the
    // low 1 is the repeat count.
    SendMessageW(FieldOf(form), WM_KEYUP, key, 0xC0000001);
}
void Press(const tkx::win32::TMainForm& form) {
    // SendMessageW returns after the click has been handled, so a test can look at quit_, boxes_
    // and the file on the next line without running a message loop.
    SendMessageW(form.OK, BM_CLICK, 0, 0);
}

// Tests make their form as a local, hand it Quit(), and read the outcome from quit_ and from
// boxes_, which the base fixture provides. The form's callback points back at the fixture, so the
// form must not outlive the test.
class Win32Window : public test::ConfigTest {
  protected:
    void SetUp() override {
        test::ConfigTest::SetUp();
        // MeasureBox looks for its box under this very caption, so the two have to change
        // together.
        tkx::platform::SetApplicationTitle("Tkx");
    }

    tkx::win32::TMainForm::Quit Quit() {
        return [this](int status) { quit_ = status; };
    }

    // Empty means that the form has not asked to quit, which a plain int could not tell from
    // quitting with status 0.
    std::optional<int> quit_;
};

}  // namespace

// The window as the shared scenarios drive it.
class Win32Driver {
  public:
    void Make() {
        // emplace destroys a form made earlier before it builds the new one. The callback keeps a
        // pointer to this driver, so the driver must stay where it is. The other methods that use
        // the form need Make to have run.
        form_.emplace([this](int status) { quit_ = status; });
    }
    void Type(std::string_view keys) { ::Type(*form_, keys); }
    void Backspace() { SendMessageW(FieldOf(*form_), WM_CHAR, VK_BACK, 1); }
    // Clears the status first, so that the result belongs to this press: empty when the window
    // asked for nothing, otherwise the status it gave.
    std::optional<int> Press() {
        quit_.reset();
        ::Press(*form_);
        return quit_;
    }
    bool Stays() const { return IsWindow(form_->Handle()) != FALSE; }
    bool ButtonOn() const { return IsWindowEnabled(form_->OK) != FALSE; }
    int Rows() const { return static_cast<int>(SendMessageW(form_->MechList, CB_GETCOUNT, 0, 0)); }
    // The read-only attribute, as a user sets it.
    void Bar(const fs::path& file) {
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    void Unbar(const fs::path& file) {
        // Setting NORMAL takes every other attribute off, read-only included, so that the file can
        // be written again.
        ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    }
    bool NoWindowLeft() const { return WindowsOfThisThread() == 0; }

  private:
    std::optional<tkx::win32::TMainForm> form_;
    std::optional<int> quit_;
};

namespace test {
// Stands in namespace test because GoogleTest wants a typed suite instantiated in the namespace
// that defines it. Win32Driver is outside the unnamed namespaces so that it can be named here.
INSTANTIATE_TYPED_TEST_SUITE_P(Win32Window, WindowScenarios, ::testing::Types<Win32Driver>);
}  // namespace test

namespace {

TEST_F(Win32Window, FormIsAsDescribed) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    const HWND window = form.Handle();
    // An assertion, since all the places and sizes below would be wrong at another resolution and
    // would only add noise.
    ASSERT_EQ(tkx::win32::DpiOf(window), 96u) << "the figures below are for 96 dpi";

    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TextOf(window), "TKX Custom 'Mech Selector");
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 518);
    EXPECT_EQ(outer.top, 406);
    EXPECT_EQ(outer.right - outer.left, 268);
    EXPECT_EQ(outer.bottom - outer.top, 89);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_THICKFRAME) << "a resizable border";
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_EQ(std::wstring(FontOf(window).lfFaceName), L"MS Sans Serif");
    EXPECT_EQ(FontOf(window).lfHeight, -11);
    EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL2, 0), 0) << "made by the system";
    // No default button: Enter in the list presses nothing.
    EXPECT_NE(LOWORD(SendMessageW(window, DM_GETDEFID, 0, 0)), IDC_OK);

    ASSERT_NE(form.Panel, nullptr);
    EXPECT_EQ(GetParent(form.Panel), window);
    EXPECT_EQ(GetDlgCtrlID(form.Panel), IDC_PANEL);
    EXPECT_TRUE(GetWindowLongPtrW(form.Panel, GWL_STYLE) & DS_CONTROL) << "a dialog inside";
    const RECT panel = PlaceOf(form.Panel);
    EXPECT_EQ(panel.left, 10);
    EXPECT_EQ(panel.top, 8);
    EXPECT_EQ(panel.right - panel.left, 241);
    EXPECT_EQ(panel.bottom - panel.top, 41);
    // With this style the dialog keys look inside the panel. Without it Tab would not reach the
    // list and the button, which are the panel's children and not the form's.
    EXPECT_TRUE(GetWindowLongPtrW(form.Panel, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);

    ASSERT_NE(form.MechList, nullptr);
    EXPECT_EQ(GetParent(form.MechList), form.Panel);
    const RECT list = PlaceOf(form.MechList);
    EXPECT_EQ(list.left, 11);
    EXPECT_EQ(list.top, 10);
    EXPECT_EQ(list.right - list.left, 109);
    EXPECT_EQ(list.bottom - list.top, 24);
    // The low two bits of the style hold the kind of combo box: 1 simple, 2 with a field to type
    // in, 3 with a list alone.
    EXPECT_EQ(GetWindowLongPtrW(form.MechList, GWL_STYLE) & 3, CBS_DROPDOWN)
        << "a drop-down list whose field accepts typing";
    EXPECT_EQ(std::wstring(FontOf(form.MechList).lfFaceName), L"MS Sans Serif");
    EXPECT_EQ(FontOf(form.MechList).lfHeight, -13);
    // Index 0 asks for the height of a row in the list; -1 would ask for the field's.
    EXPECT_EQ(SendMessageW(form.MechList, CB_GETITEMHEIGHT, 0, 0), 16);
    EXPECT_EQ(SendMessageW(form.MechList, CB_GETMINVISIBLE, 0, 0), 8);
    ASSERT_EQ(SendMessageW(form.MechList, CB_GETCOUNT, 0, 0), 24);
    for (int i = 0; i < 24; ++i) {
        wchar_t item[64] = {};
        SendMessageW(form.MechList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(Utf8(item), test::ExpectedMechs[i].name);
    }
    EXPECT_EQ(form.MechListPosition(), 0);
    EXPECT_EQ(Utf8(form.MechListText()), "Firemoth");

    ASSERT_NE(form.OK, nullptr);
    EXPECT_EQ(GetParent(form.OK), form.Panel);
    const RECT button = PlaceOf(form.OK);
    EXPECT_EQ(button.left, 131);
    EXPECT_EQ(button.top, 10);
    EXPECT_EQ(button.right - button.left, 97);
    EXPECT_EQ(button.bottom - button.top, 25);
    EXPECT_EQ(TextOf(form.OK), "Select Mech'");
    EXPECT_EQ(FontOf(form.OK).lfHeight, -13);
    EXPECT_EQ(GetWindowLongPtrW(form.OK, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << "not the default button";
    EXPECT_TRUE(IsWindowEnabled(form.OK));

    // The tab order: the list, then the button, and round again.
    EXPECT_EQ(GetNextDlgTabItem(window, form.MechList, FALSE), form.OK);
    EXPECT_EQ(GetNextDlgTabItem(window, form.OK, FALSE), form.MechList);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Win32Window, ResourcesHoldTheIconTheVersionAndTheManifest) {
    // The icon group's one entry: 32x32 in 16 colours, 4 bits a pixel.
    const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_TKX));
    // A 6-byte header and one 14-byte entry. The header has the number of images at byte 4; the
    // entry has width, height and colours at 6, 7 and 8, and the bits a pixel at 12.
    ASSERT_EQ(group.size(), 6u + 14u);
    EXPECT_EQ(group[4], 1) << "one image";
    EXPECT_EQ(static_cast<unsigned char>(group[6]), 32u);
    EXPECT_EQ(static_cast<unsigned char>(group[7]), 32u);
    EXPECT_EQ(static_cast<unsigned char>(group[8]), 16u);
    EXPECT_EQ(group[12], 4) << "bits a pixel";
    // The same picture as TKX.xpm, pixel for pixel: its colours, and "None" transparent.
    const HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TKX), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    std::vector<std::uint32_t> colours(32 * 32);
    std::vector<std::uint32_t> mask(32 * 32);
    BITMAPINFO format{};
    // The negative height asks for rows from the top down, the order in which the XPM lists them.
    // At 32 bits each pixel is one integer, 0x00RRGGBB, which compares directly with a parsed
    // #RRGGBB.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, colours.data(), &format, DIB_RGB_COLORS), 32);
    ASSERT_EQ(GetDIBits(screen, info.hbmMask, 0, 32, mask.data(), &format, DIB_RGB_COLORS), 32);
    ReleaseDC(nullptr, screen);
    // GetIconInfo makes copies of both bitmaps, which the caller has to delete besides the icon
    // itself.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    DestroyIcon(icon);
    // The picture's colour lines, "K c #RRGGBB" ("K c None" is transparent).
    std::map<char, std::uint32_t> xpmColours;
    const int colourLines = 9;
    for (int i = 1; i <= colourLines; ++i) {
        const std::string_view line = TKX_xpm[i];
        // In "K c #RRGGBB" the value starts at character 4 and its digits at 5. The transparent
        // key gets no entry in the map.
        if (line.substr(4) != "None") {
            xpmColours[line[0]] = std::stoul(std::string(line.substr(5)), nullptr, 16);
        }
    }
    int differ = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const char key = TKX_xpm[1 + colourLines + y][x];
            const std::size_t at = static_cast<std::size_t>(y * 32 + x);
            const bool transparent = (mask[at] & 0xFFFFFF) != 0;
            // A space in the picture must be transparent in the icon, and any other key must be
            // opaque and of the same colour. A white mask pixel, not 0 after masking, is a
            // transparent one. The top byte is left out, as it holds no colour.
            if (key == ' ' ? !transparent
                           : transparent || (colours[at] & 0xFFFFFF) != xpmColours.at(key)) {
                ++differ;
            }
        }
    }
    EXPECT_EQ(differ, 0) << "pixels that differ from TKX.xpm";

    const std::string version = Resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
    EXPECT_NE(
        std::wstring_view(reinterpret_cast<const wchar_t*>(version.data()), version.size() / 2)
            .find(L"TKX Custom 'Mech Selector"),
        std::wstring_view::npos);
    const std::string manifest = Resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

// Each case checks the completed text and the selected row, then presses Down to see that the
// arrow agrees with them: position -1 leads to row 0, 6 to 7, and 23, the last, stays at 23.
TEST_F(Win32Window, TypingSelectsTheFirstEntryThatBeginsWithIt) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    for (const test::TypingCase& c : test::TypingCases) {
        SCOPED_TRACE(std::string(c.keys));
        Type(form, c.keys);
        EXPECT_EQ(Utf8(form.MechListText()), c.shows);
        EXPECT_EQ(form.MechListPosition(), c.position);
        // Down goes on from the row typing selected; from none, to the first row.
        const int next = c.position < 0 ? 0 : std::min(c.position + 1, 23);
        Key(form, VK_DOWN);
        EXPECT_EQ(form.MechListPosition(), next);
        EXPECT_EQ(Utf8(form.MechListText()), test::ExpectedMechs[next].name);
    }
    // Backspace takes the completion away, so no entry is selected any more.
    Type(form, "Ti");
    // Typing "Ti" has filled in "Timber Wolf" with the added letters selected. The backspace
    // deletes that selection and nothing typed, which leaves "Ti" and no row.
    SendMessageW(FieldOf(form), WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(Utf8(form.MechListText()), "Ti");
    EXPECT_EQ(form.MechListPosition(), -1);
    Key(form, VK_DOWN);
    EXPECT_EQ(form.MechListPosition(), 0);
    EXPECT_EQ(Utf8(form.MechListText()), "Firemoth");
}

// Each case types some keys and then plays a list of named presses, each sent with the messages
// Windows would use for it. The text and row are compared at the end of a case, while the state of
// the open list and the focus are checked right after the presses that change them.
TEST_F(Win32Window, ArrowsAndBackspaceGoOnFromTheTypedRow) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    // The plain keys. The names handled by the branches below need more than a key down and up, or
    // checks of their own.
    const std::map<std::string_view, WPARAM> keys{
        {"Down", VK_DOWN},    {"Up", VK_UP},           {"Left", VK_LEFT},
        {"Right", VK_RIGHT},  {"Home", VK_HOME},       {"PageDown", VK_NEXT},
        {"PageUp", VK_PRIOR}, {"KeypadDown", VK_DOWN}, {"End", VK_END}};
    // Tab as the message loop hands it on: to the window's dialog keys first.
    const auto tab = [&form](bool shift) {
        BYTE state[256];
        GetKeyboardState(state);
        // The high bit marks a key as held. The dialog keys read Shift from this thread's key
        // state, since the Tab message does not carry it.
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
            MSG msg{GetFocus(), message,
                    VK_TAB,     message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1,
                    0,          {}};
            // A message that PreTranslate takes is done with; dispatching it as well would act on
            // the key twice.
            if (!form.PreTranslate(msg)) DispatchMessageW(&msg);
        }
        // Shift is let go again, or the presses that follow would be taken as shifted.
        state[VK_SHIFT] = 0;
        SetKeyboardState(state);
    };
    ShowWindow(form.Handle(), SW_SHOW);
    for (const test::KeysCase& c : test::KeysCases) {
        SCOPED_TRACE(std::string(c.keys) + " + " + std::string(c.presses));
        // Each row starts in the field, where a row before may have left the button focused.
        SetFocus(FieldOf(form));
        Type(form, c.keys);
        for (const std::string_view press : test::Presses(c.presses)) {
            if (press == "Backspace") {
                SendMessageW(FieldOf(form), WM_CHAR, VK_BACK, 1);
            } else if (press == "Open") {
                // Alt+Down, as Windows sends it: a system key with Alt held.
                SendMessageW(FieldOf(form), WM_SYSKEYDOWN, VK_DOWN, 0x20000001);
                // Bit 29 says that Alt is held; bits 30 and 31 are set besides for the release of
                // a key, which turns 0x20000001 into 0xE0000001.
                SendMessageW(FieldOf(form), WM_SYSKEYUP, VK_DOWN, static_cast<LPARAM>(0xE0000001u));
                EXPECT_TRUE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
            } else if (press == "F4") {
                // F4 opens a closed list and closes an open one, so the check is that the state
                // changed, not that it has a given value.
                const bool open = SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0) != 0;
                Key(form, VK_F4);
                EXPECT_NE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0) != 0, open);
            } else if (press == "AltUp") {
                SendMessageW(FieldOf(form), WM_SYSKEYDOWN, VK_UP, 0x20000001);
                SendMessageW(FieldOf(form), WM_SYSKEYUP, VK_UP, static_cast<LPARAM>(0xE0000001u));
                EXPECT_FALSE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
            } else if (press == "Hover") {
                // The open list has the mouse captured, and follows it without a button down.
                const HWND rows = RowsOf(form);
                RECT row{};
                // Index 2 is the third row. The row's rectangle is in the list's client
                // coordinates, as WM_MOUSEMOVE expects, and its centre keeps the point clear of
                // the edges.
                SendMessageW(rows, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
                SendMessageW(rows, WM_MOUSEMOVE, 0,
                             MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2));
            } else if (press == "Escape" || press == "Enter" || press == "KeypadEnter") {
                // With the character that TranslateMessage makes of the key; the keypad's Enter
                // is the extended one.
                const WPARAM key = press == "Escape" ? VK_ESCAPE : VK_RETURN;
                const LPARAM extended = press == "KeypadEnter" ? 0x01000000 : 0;
                SendMessageW(FieldOf(form), WM_KEYDOWN, key, 1 | extended);
                SendMessageW(FieldOf(form), WM_CHAR, key, 1 | extended);
                SendMessageW(FieldOf(form), WM_KEYUP, key,
                             static_cast<LPARAM>(0xC0000001u) | extended);
                EXPECT_FALSE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
            } else if (press == "Tab" || press == "ShiftTab") {
                tab(press == "ShiftTab");
                EXPECT_FALSE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
                // Tab must end on the button and Shift+Tab must not. With two stops that go round,
                // Shift+Tab from the field would land on the button too, so a case has to press
                // Tab before it presses ShiftTab.
                EXPECT_EQ(GetFocus() == form.OK, press == "Tab");
            } else if (press == "AltK") {
                // A system key and its character, as Windows sends Alt with a letter.
                SendMessageW(FieldOf(form), WM_SYSKEYDOWN, 'K', 0x20000001);
                SendMessageW(FieldOf(form), WM_SYSCHAR, 'k', 0x20000001);
                SendMessageW(FieldOf(form), WM_SYSKEYUP, 'K', static_cast<LPARAM>(0xE0000001u));
            } else if (press == "WheelDown" || press == "WheelUp") {
                // To the field's text, the window under the pointer, as Windows sends it.
                RECT field{};
                GetWindowRect(FieldOf(form), &field);
                const int notch = press == "WheelDown" ? -WHEEL_DELTA : WHEEL_DELTA;
                // The turn is a signed number in the high word, so -120 has to pass through SHORT
                // and WORD to arrive as 0xFF88. The position is in screen coordinates, unlike that
                // of the other mouse messages here.
                SendMessageW(
                    FieldOf(form), WM_MOUSEWHEEL,
                    MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(notch))),
                    MAKELPARAM((field.left + field.right) / 2, (field.top + field.bottom) / 2));
            } else if (press == "Click") {
                // On the highlighted row of the open list, which has the mouse captured.
                const HWND rows = RowsOf(form);
                RECT row{};
                SendMessageW(rows, LB_GETITEMRECT, SendMessageW(rows, LB_GETCURSEL, 0, 0),
                             reinterpret_cast<LPARAM>(&row));
                const LPARAM at =
                    MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
                SendMessageW(rows, WM_LBUTTONDOWN, MK_LBUTTON, at);
                SendMessageW(rows, WM_LBUTTONUP, 0, at);
                EXPECT_FALSE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
            } else if (const auto key = keys.find(press); key != keys.end()) {
                Key(form, key->second);
            } else {
                // A press with no branch and no entry in keys is typed letter by letter. A
                // misspelt key name in the cases would therefore be typed as text and not
                // reported.
                for (const char key : press) {
                    SendMessageW(FieldOf(form), WM_CHAR, static_cast<WPARAM>(key), 1);
                }
            }
        }
        EXPECT_EQ(Utf8(form.MechListText()), c.shows);
        EXPECT_EQ(form.MechListPosition(), c.position);
    }
}

// Each name is typed in full, and opening the list must find its row whatever the letter case:
// "dire wolf" gives row 21. Closing it again must leave the row selected and put the list's own
// spelling, "Dire Wolf", in the field.
TEST_F(Win32Window, TheOpenListStartsFromTheRowTheTextNames) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    const struct {
        std::string_view keys;
        int position;
    } cases[] = {{"Nova", 6}, {"dire wolf", 21}, {"Stone Rhino", 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys));
        Type(form, c.keys);
        SendMessageW(form.MechList, CB_SHOWDROPDOWN, TRUE, 0);
        EXPECT_TRUE(SendMessageW(form.MechList, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(form.MechListPosition(), c.position);
        COMBOBOXINFO parts{};
        parts.cbSize = sizeof parts;
        GetComboBoxInfo(form.MechList, &parts);
        RECT rows;
        GetClientRect(parts.hwndList, &rows);
        // The client area starts at 0, so its bottom is its height; divided by the height of one
        // row it gives the number of rows in view.
        EXPECT_EQ(rows.bottom / SendMessageW(parts.hwndList, LB_GETITEMHEIGHT, 0, 0), 8)
            << "8 rows shown at a time";
        // No name is cut in the open list, the longest ("Warhammer IIC") included.
        const HDC dc = GetDC(parts.hwndList);
        // The new device context has the system's default font, so the combo box's font is
        // selected for measuring. The old one goes back before the context is released, as the
        // font belongs to the control.
        const HGDIOBJ old = SelectObject(
            dc, reinterpret_cast<HFONT>(SendMessageW(form.MechList, WM_GETFONT, 0, 0)));
        for (const test::ExpectedMech& mech : test::ExpectedMechs) {
            const std::wstring name = Wide(mech.name);
            SIZE size{};
            GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
            EXPECT_LE(size.cx + 4, rows.right)
                << mech.name << ", with a margin on each side; dropped width "
                << SendMessageW(form.MechList, CB_GETDROPPEDWIDTH, 0, 0);
        }
        SelectObject(dc, old);
        ReleaseDC(parts.hwndList, dc);
        EXPECT_EQ(PlaceOf(form.MechList).right - PlaceOf(form.MechList).left, 109)
            << "the field keeps its width";
        SendMessageW(form.MechList, CB_SHOWDROPDOWN, FALSE, 0);
        EXPECT_EQ(form.MechListPosition(), c.position);
        EXPECT_EQ(Utf8(form.MechListText()), test::ExpectedMechs[c.position].name)
            << "the list's own spelling once chosen";
    }
    // Whatever the list shows once it has been open, the button writes.
    Type(form, "Ti");
    SendMessageW(FieldOf(form), WM_CHAR, VK_BACK, 1);
    SendMessageW(form.MechList, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(form.MechList, CB_SHOWDROPDOWN, FALSE, 0);
    // Which row the list picks for a bare "Ti" is left open. What matters is that position and
    // text agree afterwards, so that the 'Mech shown is also the one written.
    EXPECT_EQ(form.MechListPosition(), tkx::config::FindMechByName(Utf8(form.MechListText())));
}

// The MSAA object of a control, as a screen reader gets it; released when it goes.
class AccessibleOf {
  public:
    // The members are set in the order they are declared. Were object_ declared after found_, its
    // nullptr would be stored after the call had filled it, and the object would be lost and not
    // released.
    explicit AccessibleOf(HWND control)
        : found_(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                            __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object_))) {}
    // A copy would release the same object a second time.
    AccessibleOf(const AccessibleOf&) = delete;
    AccessibleOf& operator=(const AccessibleOf&) = delete;
    ~AccessibleOf() {
        if (object_ != nullptr) object_->Release();
    }
    [[nodiscard]] HRESULT Found() const { return found_; }
    // The object, or none where it was not found.
    [[nodiscard]] IAccessible* Get() const { return SUCCEEDED(found_) ? object_ : nullptr; }

  private:
    IAccessible* object_ = nullptr;  // before found_, which the call that fills it gives
    HRESULT found_;
};

// What a screen reader asks of an MSAA object about itself.
struct Told {
    // Starts as a failure, so a result that was never filled in cannot pass for an answer.
    HRESULT found = E_FAIL;
    std::string name, description, value;
};

// The strings are copied out as UTF-8 while accessible still holds the object; its destructor
// releases it on the way out. Without an object the strings stay empty and found tells why.
Told AskAbout(HWND control) {
    Told told;
    const AccessibleOf accessible(control);
    told.found = accessible.Found();
    IAccessible* const object = accessible.Get();
    if (object == nullptr) return told;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
        BSTR value = nullptr;
        std::string utf8;
        // An object without the property answers something other than S_OK or gives no string;
        // both count as an empty text, which the comparisons then show.
        if ((object->*get)(self, &value) == S_OK && value != nullptr) utf8 = Utf8(value);
        SysFreeString(value);
        return utf8;
    };
    told.name = text(&IAccessible::get_accName);
    told.description = text(&IAccessible::get_accDescription);
    told.value = text(&IAccessible::get_accValue);
    return told;
}

TEST_F(Win32Window, ScreenReadersGetTheListsNameDescriptionAndValue) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    const struct {
        HWND control;
        std::string_view description;
    } cases[] = {{form.MechList, tkx::config::MechListDescription},
                 {FieldOf(form), tkx::config::MechFieldDescription}};
    // The empty string stands for the form as it opens, with Firemoth from the record. "Ti" is
    // typed once, ahead of both controls, and its completion to "Timber Wolf" has to be what the
    // list and the field each report.
    for (const std::string_view typed : {"", "Ti"}) {
        if (!typed.empty()) Type(form, typed);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(typed) + " " + Utf8(ClassOf(c.control)));
            const Told told = AskAbout(c.control);
            ASSERT_EQ(told.found, S_OK);
            EXPECT_EQ(told.name, "Custom 'Mech");
            EXPECT_EQ(told.description, c.description);
            EXPECT_EQ(told.value, typed.empty() ? "Firemoth" : "Timber Wolf");
        }
    }
}

TEST_F(Win32Window, ScreenReadersGetThePanelsNameAndTheButtonsDescription) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    const struct {
        HWND control;
        std::string_view name, description;
    } cases[] = {
        {form.Panel, tkx::config::PanelName, tkx::config::PanelDescription},
        // The button's name is its text, as the system tells it.
        {form.OK, "Select Mech'", tkx::config::OKDescription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Told told = AskAbout(c.control);
        ASSERT_EQ(told.found, S_OK);
        EXPECT_EQ(told.name, c.name);
        EXPECT_EQ(told.description, c.description);
    }
}

// What a screen reader is told of an object's children, by their ids.
struct Children {
    HRESULT found = E_FAIL;
    long count = -1;
    std::vector<std::string> names;
};

Children ChildrenOf(HWND control) {
    Children told;
    const AccessibleOf accessible(control);
    told.found = accessible.Found();
    IAccessible* const object = accessible.Get();
    if (object == nullptr) return told;
    if (object->get_accChildCount(&told.count) != S_OK) told.count = -1;
    // The ids of children start at 1, as 0 is CHILDID_SELF, the object itself. A count of -1, left
    // when the object does not tell it, skips the loop and then fails the caller's check.
    for (long id = 1; id <= told.count; ++id) {
        VARIANT child{};
        child.vt = VT_I4;
        child.lVal = id;
        BSTR name = nullptr;
        told.names.push_back(object->get_accName(child, &name) == S_OK && name != nullptr
                                 ? Utf8(name)
                                 : std::string());
        SysFreeString(name);
    }
    return told;
}

TEST_F(Win32Window, TheOpenListIsNamedAndHasTheMechsAsItsChildren) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    ShowWindow(form.Handle(), SW_SHOW);
    SendMessageW(form.MechList, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(IsWindowVisible(RowsOf(form))) << "the list did not open";
    const Told told = AskAbout(RowsOf(form));
    ASSERT_EQ(told.found, S_OK);
    EXPECT_EQ(told.name, tkx::config::MechRowsName);
    EXPECT_EQ(told.description, tkx::config::MechRowsDescription);
    const Children children = ChildrenOf(RowsOf(form));
    // Checked before the loop, which reads one name for each 'Mech and would run past the end of a
    // shorter list. std::ssize is signed, like the count.
    ASSERT_EQ(children.count, std::ssize(tkx::config::Mechs));
    for (std::size_t row = 0; row < tkx::config::Mechs.size(); ++row) {
        ASSERT_EQ(children.names[row], tkx::config::Mechs[row].Name) << "child " << row + 1;
    }
    SendMessageW(form.MechList, CB_SHOWDROPDOWN, FALSE, 0);
}

// While it lives, the program's calls of function go to hook; real is where the hook finds the
// system's.
template <typename Function>
class Hooked {
  public:
    Hooked(const char* function, Function hook, Function& real)
        : slots_(test::win::ImportSlots(nullptr, function)), real_(real) {
        // The system's function has to be saved before the slots are overwritten; afterwards the
        // slot would give the hook, which would then call itself. With no slot found, real_ is
        // left as it was and nothing is changed.
        if (!slots_.empty()) real_ = reinterpret_cast<Function>(*slots_.front());
        for (ULONG_PTR* slot : slots_)
            test::win::WriteSlot(slot, reinterpret_cast<ULONG_PTR>(hook));
    }
    Hooked(const Hooked&) = delete;
    Hooked& operator=(const Hooked&) = delete;
    // Puts the system's function back into the same slots, so that tests that run later call it
    // directly again.
    ~Hooked() {
        for (ULONG_PTR* slot : slots_)
            test::win::WriteSlot(slot, reinterpret_cast<ULONG_PTR>(real_));
    }

  private:
    std::vector<ULONG_PTR*> slots_;
    Function& real_;
};

// Kept outside the test because the hooks must have exactly the system's signature and so have no
// way to be passed a place for their results.
decltype(&LoadLibraryExW) realLoadLibraryEx = nullptr;
decltype(&LoadLibraryW) realLoadLibrary = nullptr;
std::vector<std::wstring> loaded;  // the names the program's own code loaded

// As a Windows 7 without its 2011 loader update answers: it knows no LOAD_LIBRARY_SEARCH_ flag.
HMODULE WINAPI LoadLibraryExOfAnOldLoader(LPCWSTR name, HANDLE file, DWORD flags) {
    constexpr DWORD search = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                             LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // One search flag is enough for a refusal. It comes before the name is noted, so loaded holds
    // only the names that were passed on to the system, and the test sees what the program falls
    // back to.
    if ((flags & search) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    loaded.emplace_back(name);
    return realLoadLibraryEx(name, file, flags);
}

HMODULE WINAPI LoadLibraryRecorded(LPCWSTR name) {
    loaded.emplace_back(name);
    return realLoadLibrary(name);
}

// The hooks are set before the form is made, so that what it loads while being built is seen too.
// As locals declared earlier they also outlive the form, and loads during its destruction still go
// through them.
TEST_F(Win32Window, UnderALoaderWithoutSearchFlagsTheNamesStillComeFromTheSystemsOwnDlls) {
    const Hooked<decltype(&LoadLibraryExW)> oldLoader("LoadLibraryExW", &LoadLibraryExOfAnOldLoader,
                                                      realLoadLibraryEx);
    const Hooked<decltype(&LoadLibraryW)> recorded("LoadLibraryW", &LoadLibraryRecorded,
                                                   realLoadLibrary);
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    const Told told = AskAbout(form.MechList);
    ASSERT_EQ(told.found, S_OK);
    EXPECT_EQ(told.name, tkx::config::MechListName);
    EXPECT_EQ(told.description, tkx::config::MechListDescription);
    // Each by its full path in the system's folder, never by a name that the folders of the
    // program or of the current directory could answer.
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    // The backslash at the end keeps a folder whose name merely begins like the system's from
    // matching. A bare DLL name, without any folder, fails the comparison as well.
    const std::wstring folder = std::wstring(system, length) + L'\\';
    ASSERT_FALSE(loaded.empty()) << "the accessible objects loaded no DLL";
    for (const std::wstring& name : loaded) {
        ASSERT_EQ(Utf8(name.substr(0, folder.size())), Utf8(folder)) << Utf8(name);
    }
}

// Where the font the field has resolves to another face than the form's, as under Wine.
TEST_F(Win32Window, EveryNameFitsTheFieldAtEachResolution) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        // The form may already be at 96 dpi, and then it is measured as it was made. Otherwise it
        // is sent the message Windows would send, with the rectangle that FormRectAt gives for
        // that resolution.
        if (dpi != tkx::win32::DpiOf(form.Handle())) {
            RECT suggested = tkx::win32::FormRectAt(dpi, {0, 0, 1280, 1024});
            SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&suggested));
        }
        const HWND field = FieldOf(form);
        RECT room{};
        // The rectangle the field draws its text in, which is smaller than its client area where
        // there are margins, so it is the true limit for a name.
        SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
        const HDC dc = GetDC(field);
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0)));
        for (const tkx::config::MechEntry& mech : tkx::config::Mechs) {
            const std::wstring name = Wide(mech.Name);
            SIZE size{};
            GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
            EXPECT_LE(size.cx, room.right - room.left) << mech.Name;
            // Leaves the loop and not the test, so the font and the device context below are still
            // given back.
            if (size.cx > room.right - room.left) break;
        }
        SelectObject(dc, old);
        ReleaseDC(field, dc);
    }
}

TEST_F(Win32Window, KeysOfADialog) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    ShowWindow(form.Handle(), SW_SHOW);
    SetForegroundWindow(form.Handle());
    // Does what a message loop does: the form's PreTranslate first, and the rest translated and
    // dispatched only if it did not take the message. The message goes to whichever control has
    // the focus now, so a Tab affects where the next key lands.
    const auto send = [&](UINT message, WPARAM key) {
        const LPARAM flags = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1;
        MSG msg{GetFocus(), message, key, flags, 0, {}};
        if (!form.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    const auto key = [&](WPARAM k) {
        send(WM_KEYDOWN, k);
        MSG chr;
        // TranslateMessage has posted the characters of the key to the queue. They are fetched and
        // handled here, before the key goes up, which is the order a running program would see.
        while (PeekMessageW(&chr, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE)) {
            if (!form.PreTranslate(chr)) DispatchMessageW(&chr);
        }
        send(WM_KEYUP, k);
    };
    ASSERT_EQ(GetFocus(), FieldOf(form)) << "the list has the focus at first";

    // Enter in the list presses nothing.
    key(VK_RETURN);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(quit_, std::nullopt);
    // A name typed in another case takes the list's spelling once the list is left.
    Type(form, "dire wolf");
    EXPECT_EQ(Utf8(form.MechListText()), "dire wolf");
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), form.OK);
    EXPECT_EQ(Utf8(form.MechListText()), "Dire Wolf");
    EXPECT_EQ(form.MechListPosition(), 21);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), FieldOf(form));

    // Space and Enter on the focused button press it.
    for (const WPARAM k : {VK_SPACE, VK_RETURN}) {
        SCOPED_TRACE(k);
        boxes_.clear();
        // Box and status are cleared for each key, or the second one could pass on what Space had
        // already done.
        quit_.reset();
        SetFocus(form.OK);
        key(k);
        EXPECT_EQ(quit_, std::optional<int>(0));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "File Patched!");
    }
}

TEST_F(Win32Window, TheFormScalesAndStaysOnTheScreen) {
    const RECT screen{0, 0, 1280, 1024};
    // At 144 dpi the figures are multiplied by 1.5: 518 becomes 777, 406 becomes 609, and the size
    // 268 by 89 becomes 402 by 134. At 192 dpi the form would run from 1036 to 1572, so it is
    // moved left to 1280 - 536 = 744. In the last row the area is smaller than the form, which
    // then starts at the area's own corner and keeps its size.
    const struct {
        UINT dpi;
        RECT area;
        RECT expected;
    } cases[] = {
        {96, screen, {518, 406, 786, 495}},
        {144, screen, {777, 609, 1179, 743}},
        {192, screen, {744, 812, 1280, 990}},
        {96, {0, 0, 640, 480}, {372, 391, 640, 480}},
        {96, {0, 0, 1024, 768}, {518, 406, 786, 495}},
        {96, {100, 50, 300, 90}, {100, 50, 368, 139}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const RECT form = tkx::win32::FormRectAt(c.dpi, c.area);
        EXPECT_EQ(form.left, c.expected.left);
        EXPECT_EQ(form.top, c.expected.top);
        EXPECT_EQ(form.right, c.expected.right);
        EXPECT_EQ(form.bottom, c.expected.bottom);
    }
}

TEST_F(Win32Window, MovedToAMonitorOfAnotherResolutionTheFormScales) {
    WriteBytes(File(), MakeRecord());
    tkx::win32::TMainForm form(Quit());
    // What Windows sends when the window reaches a monitor at 144 dpi (150 %).
    RECT suggested{777, 609, 777 + 402, 609 + 134};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT outer;
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ(outer.left, 777);
    EXPECT_EQ(outer.top, 609);
    EXPECT_EQ(outer.right - outer.left, 402);
    EXPECT_EQ(outer.bottom - outer.top, 134);
    // The places at 96 dpi times 1.5, with halves rounded up: the panel's width of 241 gives 361.5
    // and so 362, the list's left of 11 gives 16.5 and so 17, and the button's height of 25 gives
    // 37.5 and so 38.
    const struct {
        HWND control;
        RECT place;  // left, top, width, height at 144 dpi
    } cases[] = {
        {form.Panel, {15, 12, 362, 62}},
        {form.MechList, {17, 15, 164, 36}},
        {form.OK, {197, 15, 146, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ClassOf(c.control).size());
        const RECT place = PlaceOf(c.control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right - place.left, c.place.right);
        EXPECT_EQ(place.bottom - place.top, c.place.bottom);
    }
    EXPECT_EQ(FontOf(form.MechList).lfHeight, -20) << "10 points at 144 dpi";
    EXPECT_EQ(FontOf(form.OK).lfHeight, -20);
    EXPECT_EQ(SendMessageW(form.MechList, CB_GETITEMHEIGHT, 0, 0), 24);
    // Still the same window: typing and the button work as before.
    Type(form, "Ston");
    EXPECT_EQ(form.MechListPosition(), 23);
    Press(form);
    EXPECT_EQ(quit_, std::optional<int>(0));
    // The 8-byte field at offset 40 of the file names the 'Mech; for row 23 it holds the code
    // "bhm" followed by "00usr".
    EXPECT_EQ(test::Difference(ReadBytes(File()).substr(40, 8), "bhm00usr"), "");
}

// The program's own boxes through MessageBoxW: found while up, then dismissed with OK.
struct SeenBox {
    bool found = false;
    int width = 0;
    int wanted = 0;  // the width the caption asks for
    int middle = 0;  // of the box, in screen coordinates
    // Starts at -1, a distance that cannot be measured, so a box that was not found does not look
    // perfectly centred.
    int buttonOffCentre = -1;
    bool icon = false;
    int buttons = 0;
    bool okButton = false;
    bool windowDisabled = false;
    bool mainDisabled = false;
    HWND owner = nullptr;
    std::string text;
};
// FindBox and NoteChild are called by the system with fixed arguments, so they find their result
// and the two windows here. seen must point to a live SeenBox before the timer is set.
SeenBox* seen = nullptr;
HWND otherWindow = nullptr;
HWND mainWindow = nullptr;

BOOL CALLBACK NoteChild(HWND child, LPARAM) {
    if (ClassOf(child) == L"Button") {
        ++seen->buttons;
        if (GetDlgCtrlID(child) == IDOK) seen->okButton = true;
    }
    if (ClassOf(child) == L"Static") {
        // An icon and a text are both Static controls and are told apart by style. The icon counts
        // only if it really has a picture, and an empty text does not overwrite one already noted.
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            seen->icon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
        } else if (!TextOf(child).empty()) {
            seen->text = TextOf(child);
        }
    }
    return TRUE;
}

// A message box runs a message loop of its own, and that loop calls this timer while the caller is
// still waiting in the box. Until the box is there each tick just returns; once it is, the timer
// is stopped first, so the box is measured one time.
void CALLBACK FindBox(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND box = FindWindowW(L"#32770", L"A caption that is long");
    if (box == nullptr) return;
    KillTimer(nullptr, timer);
    seen->found = true;
    seen->windowDisabled = !IsWindowEnabled(otherWindow);
    seen->mainDisabled = !IsWindowEnabled(mainWindow);
    seen->owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, NoteChild, 0);
    // Room for twice the caption in the caption font, for the icon and three buttons beside it,
    // for the frame, and 16 pixels more.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    const HDC dc = GetDC(box);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE caption{};
    // 22 is the length of the caption, which is also written out in the search above and in the
    // test; all of them have to be changed together.
    GetTextExtentPoint32W(dc, L"A caption that is long", 22, &caption);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    DeleteObject(font);
    seen->wanted = 2 * static_cast<int>(caption.cx) + 4 * GetSystemMetrics(SM_CXSIZE) +
                   2 * GetSystemMetrics(SM_CXSIZEFRAME) + 16;
    RECT outer;
    GetWindowRect(box, &outer);
    seen->width = outer.right - outer.left;
    seen->middle = (outer.left + outer.right) / 2;
    RECT client;
    GetClientRect(box, &client);
    const RECT ok = PlaceOf(GetDlgItem(box, IDOK));
    seen->buttonOffCentre = std::abs((ok.left + ok.right) / 2 - client.right / 2);
    // Posted, not sent, so that this callback is finished before the box acts on its OK and goes
    // away.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Where a box with the caption is up: it and its OK button, against the screen's work area.
struct BoxOnScreen {
    bool found = false;
    RECT box{};
    RECT ok{};
    RECT area{};
};
BoxOnScreen* onScreen = nullptr;

// Works like FindBox, for the box captioned with the application title. Positions are taken in
// screen coordinates, as they are compared with the work area, which leaves out the task bar.
void CALLBACK MeasureBox(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND box = FindWindowW(L"#32770", L"Tkx");
    if (box == nullptr) return;
    KillTimer(nullptr, timer);
    onScreen->found = true;
    GetWindowRect(box, &onScreen->box);
    GetWindowRect(GetDlgItem(box, IDOK), &onScreen->ok);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &onScreen->area, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

bool Inside(const RECT& inner, const RECT& outer) {
    // Edges that touch count as inside, so a box exactly as large as the work area still passes.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The report of a folder full of leftovers, in the window's own box: the box and its OK
// button stay on the screen.
TEST_F(Win32Window, ReportOfManyLeftoversFitsTheScreen) {
    const std::string report = ReportOfManyLeftovers();
    ASSERT_NE(report, "");
    tkx::win32::UseWin32MessageBoxes();
    BoxOnScreen seen;
    onScreen = &seen;
    // The timer has to be running before the report is shown, as ReportError does not return until
    // the box is dismissed, and MeasureBox is what dismisses it.
    SetTimer(nullptr, 0, 20, MeasureBox);
    tkx::platform::ReportError(report);
    // Taken away before the assertions, any of which may end the test, so the handler is not left
    // in place for the next one.
    tkx::platform::SetMessageBoxHandler({});
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(Inside(seen.box, seen.area))
        << "box " << seen.box.right - seen.box.left << "x" << seen.box.bottom - seen.box.top
        << " at " << seen.box.left << "," << seen.box.top << ", work area " << seen.area.right
        << "x" << seen.area.bottom;
    EXPECT_TRUE(Inside(seen.ok, seen.area)) << "OK at " << seen.ok.top;
}

TEST(Win32MessageBoxes, OneOkButtonModalForTheApplication) {
    // Windows of the program, which the box must disable while it is up: the main window, which
    // owns the boxes once it is there, and another.
    const auto window = [](const wchar_t* title) {
        return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                               100, nullptr, nullptr, nullptr, nullptr);
    };
    mainWindow = window(L"main");
    otherWindow = window(L"other");
    ASSERT_NE(mainWindow, nullptr) << GetLastError();
    ASSERT_NE(otherWindow, nullptr);
    // Away from the screen's middle, where an owned box must stand over it instead.
    SetWindowPos(mainWindow, nullptr, 300, 200, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    // The middle of the main window as just placed: its left edge 300 plus half its width of 200.
    const int ownerMiddle = 400;
    // The first three rows vary icon and owner with a text so short that the caption decides the
    // width. The last has a text wide enough to decide it instead, which the checks tell apart by
    // the text's length.
    const struct {
        unsigned flags;
        bool icon;
        bool owned;
        std::string text;
    } cases[] = {{tkx::platform::PlainBox, false, false, "A text"},
                 {tkx::platform::StopIcon, true, false, "A text"},
                 {tkx::platform::StopIcon, true, true, "A text"},
                 {tkx::platform::PlainBox, false, false, std::string(100, 'W')}};
    // Where a box of a short text is put without being widened: its middle.
    const int middle = [] {
        SeenBox box;
        seen = &box;
        SetTimer(nullptr, 0, 20, FindBox);
        // Called directly, before the program's own boxes are in use, so the middle it gives is
        // the system's own and can serve as the measure for the widened ones.
        MessageBoxW(nullptr, L"A text", L"A caption that is long", MB_OK | MB_TASKMODAL);
        return box.middle;
    }();
    tkx::win32::UseWin32MessageBoxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.owned ? ", owned, " : ", no owner, ") + c.text);
        SeenBox box;
        seen = &box;
        // Made only for the row that wants an owner and reset after the box, so that the next row
        // starts without one.
        std::optional<tkx::win32::MessageBoxOwner> owner;
        if (c.owned) owner.emplace(mainWindow);
        SetTimer(nullptr, 0, 20, FindBox);
        tkx::platform::ShowMessageBox(c.text, "A caption that is long", c.flags);
        owner.reset();
        EXPECT_TRUE(box.found);
        EXPECT_EQ(box.owner, c.owned ? mainWindow : nullptr);
        EXPECT_TRUE(box.mainDisabled);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, 1);
        EXPECT_TRUE(box.okButton);
        EXPECT_EQ(box.text, c.text);
        EXPECT_TRUE(box.windowDisabled) << "modal for the whole application";
        if (c.text.size() < 10) {
            EXPECT_EQ(box.width, box.wanted) << "as wide as its caption asks";
            // One pixel is allowed because halving an odd width or sum drops a half.
            EXPECT_LE(std::abs(box.middle - (c.owned ? ownerMiddle : middle)), 1)
                << (c.owned ? "over its owner, widened about its middle"
                            : "widened about its middle");
        } else {
            EXPECT_GT(box.width, box.wanted) << "as wide as its text, wider than the caption asks";
        }
        // Within a few pixels: Wine lays its own box out 3 pixels off the middle.
        EXPECT_LE(box.buttonOffCentre, 4) << "the OK button in the middle";
        EXPECT_TRUE(IsWindowEnabled(otherWindow)) << "enabled again once dismissed";
        EXPECT_TRUE(IsWindowEnabled(mainWindow)) << "enabled again once dismissed";
    }
    DestroyWindow(otherWindow);
    DestroyWindow(mainWindow);
    tkx::platform::SetMessageBoxHandler({});
}

// A resource of a program file beside this test, read as data.
std::string ResourceOf(const fs::path& program, LPCWSTR type, LPCWSTR name) {
    // Loaded as data, the file's resources can be read without running any of its code.
    const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return {};
    std::string bytes;
    if (const HRSRC found = FindResourceW(module, name, type); found != nullptr) {
        // The bytes lie inside the loaded module, so they are copied before FreeLibrary takes it
        // away.
        bytes.assign(static_cast<const char*>(LockResource(LoadResource(module, found))),
                     SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

// Reads one string from the version block in the table named 040904B0. A file without version
// information has a block size of 0 and gives an empty text, as does a missing field. The text
// found lies inside block, so it is converted before block goes.
std::string VersionText(const fs::path& program, std::wstring_view field) {
    std::vector<char> block(GetFileVersionInfoSizeW(program.c_str(), nullptr));
    if (block.empty() ||
        !GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
        return {};
    }
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + std::wstring(field);
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || length == 0) return {};
    return Utf8(static_cast<const wchar_t*>(text));
}

TEST(WindowsPrograms, EachHasItsManifestAndVersion) {
    // The programs are expected in the folder of the running test, whatever the current directory
    // is.
    const fs::path here = fs::path(tkx::win32::ProgramFile()).parent_path();
    const struct {
        std::string program;
        std::string description;
    } cases[] = {{"TKX", "TKX Custom 'Mech Selector"},
                 {"tkx-select", "Chooses the custom 'Mech from the command line"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const fs::path file = here / (c.program + ".exe");
        const std::string manifest =
            ResourceOf(file, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
        ASSERT_FALSE(manifest.empty());
        EXPECT_NE(manifest.find("name=\"" + c.program + "\""), std::string::npos);
        // Virtualised as the game is: no execution level asked for.
        EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
        EXPECT_EQ(manifest.find("trustInfo"), std::string::npos);
        EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                "WindowsSettings\">true</longPathAware>"),
                  std::string::npos);
        EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
                  std::string::npos);
        EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
        EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos)
            << "Windows 10 and 11 among the supported systems";
        // The size of a pointer in this test stands for that of the programs beside it, so test
        // and programs have to be built for the same processor: 4 bytes means x86, otherwise
        // amd64.
        EXPECT_NE(manifest.find(sizeof(void*) == 4 ? "processorArchitecture=\"x86\""
                                                   : "processorArchitecture=\"amd64\""),
                  std::string::npos);

        EXPECT_EQ(VersionText(file, L"CompanyName"), "The TKX developers");
        EXPECT_EQ(VersionText(file, L"LegalCopyright"), "Copyright (c) 2026 The TKX developers");
        EXPECT_EQ(VersionText(file, L"FileDescription"), c.description);
        EXPECT_EQ(VersionText(file, L"ProductName"), "TKX Custom 'Mech Selector");
        EXPECT_EQ(VersionText(file, L"OriginalFilename"), c.program + ".exe");
        EXPECT_EQ(VersionText(file, L"FileVersion"), TKX_VERSION);
    }
}

TEST(Win32Application, TheReportIsCaptionedByTheProgramFile) {
    const std::string program = tkx::win32::ProgramFile();
    EXPECT_TRUE(fs::path(program).is_absolute()) << program;
    // Folder and extension are dropped from the path, so the result is the bare name of this
    // test's program file; renaming that program means changing the text here.
    EXPECT_EQ(tkx::platform::ApplicationTitleFor(program), "win32_window_tests");
}

}  // namespace
