#include "MainUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Accessible.h"
#include "Application.h"
#include "BevelPanel.h"
#include "Config.h"
#include "Dpi.h"
#include "Form.h"
#include "Mechs.h"
#include "SaveChoice.h"
#include "ScreenRect.h"
#include "Texts.h"
#include "Win32Application.h"
#include "windows/Text.h"

namespace tkx::win32 {

namespace {

using platform::Utf8;
using platform::Wide;

// A screen reader's names: the list's text is its value, not its name.
constexpr AccessibleTexts MechListTexts{config::MechListName, config::MechListDescription};
constexpr AccessibleTexts MechFieldTexts{config::MechListName, config::MechFieldDescription};
constexpr AccessibleTexts MechRowsTexts{config::MechRowsName, config::MechRowsDescription};
constexpr AccessibleTexts PanelTexts{config::PanelName, config::PanelDescription};
constexpr AccessibleTexts OKTexts{{}, config::OKDescription};

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), std::ssize(text))));
    return text;
}

int RowOf(const std::wstring& text) {
    return config::FindMechByName(Utf8(text));
}

// The width of the longest name in font.
int WidestName(HWND list, HFONT font) {
    const HDC dc = GetDC(list);
    const HGDIOBJ old = SelectObject(dc, font);
    int widest = 0;
    for (const config::MechEntry& mech : config::Mechs) {
        const std::wstring name = Wide(mech.Name);
        SIZE size{};
        GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return widest;
}

// The width of the text a field shows.
int RoomOf(HWND field) {
    RECT room{};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    return static_cast<int>(room.right - room.left);
}

int AverageWidth(HWND window, HFONT font) {
    const HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return static_cast<int>(metrics.tmAveCharWidth);
}

void Place(HWND control, int left, int top, int width, int height, UINT dpi) {
    SetWindowPos(control, nullptr, Scaled(left, dpi), Scaled(top, dpi), Scaled(width, dpi),
                 Scaled(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

RECT FormRectAt(UINT dpi, const RECT& area) noexcept {
    const platform::ScreenRect placed =
        platform::PlaceInArea({area.left, area.top, area.right - area.left, area.bottom - area.top},
                              {Scaled(FORM_LEFT, dpi), Scaled(FORM_TOP, dpi),
                               Scaled(FORM_WIDTH, dpi), Scaled(FORM_HEIGHT, dpi)});
    return {placed.left, placed.top, placed.left + placed.width, placed.top + placed.height};
}

TMainForm::TMainForm(Quit quit) : quit_(std::move(quit)) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    window_.reset(CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAINFORM), nullptr, DialogProc,
                                     reinterpret_cast<LPARAM>(this)));
    if (window_) Panel = CreateBevelPanel(instance, IDD_PANEL, Handle(), IDC_PANEL);
    if (!window_ || Panel == nullptr) {
        throw std::runtime_error("cannot create the window: " +
                                 platform::SystemMessage(GetLastError()));
    }
    // In the panel's template, the list before the button: the tab order.
    MechList = GetDlgItem(Panel, IDC_MECHLIST);
    OK = GetDlgItem(Panel, IDC_OK);

    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(MechList, &parts);
    field_ = parts.hwndItem;
    rows_ = parts.hwndList;
    SetWindowSubclass(field_, FieldProc, 0, reinterpret_cast<DWORD_PTR>(this));
    Describe(MechList, MechListTexts);
    // The field has the focus, and is what a screen reader tells first.
    Describe(field_, MechFieldTexts);
    DescribeList(rows_, MechRowsTexts);
    Describe(Panel, PanelTexts);
    Describe(OK, OKTexts);

    for (const config::MechEntry& mech : config::Mechs) {
        SendMessageW(MechList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(mech.Name).c_str()));
    }
    SendMessageW(MechList, CB_SETCURSEL, 0, 0);
    SendMessageW(MechList, CB_SETMINVISIBLE, MECHLIST_VISIBLE_ITEMS, 0);

    // The small icon, for the title bar, the system makes from this one.
    bigIcon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TKX), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), 0)));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));

    // The controls have their font from the panel's template at the system's resolution.
    Layout(DpiOf(Handle()), /*withFonts=*/false);
    const RECT work = [this] {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
        return monitor.rcWork;
    }();
    const RECT form = FormRectAt(DpiOf(Handle()), work);
    SetWindowPos(Handle(), nullptr, form.left, form.top, form.right - form.left,
                 form.bottom - form.top, SWP_NOZORDER | SWP_NOACTIVATE);

    // A failed load is told in a box of this window, over where it will stand; the missing file's
    // box, which ends the program before the window, belongs to none.
    std::optional<MessageBoxOwner> owner;
    platform::RunDuringCreation([this, &owner] {
        try {
            Start();
        } catch (const std::exception&) {
            owner.emplace(Handle());
            throw;
        }
    });
}

int TMainForm::MechListPosition() const {
    return static_cast<int>(SendMessageW(MechList, CB_GETCURSEL, 0, 0));
}

std::wstring TMainForm::MechListText() const {
    return TextOf(field_);
}

bool TMainForm::PreTranslate(MSG& message) {
    // Enter presses the focused button, as Space does; elsewhere it does nothing.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && GetFocus() == OK) {
        SendMessageW(OK, BM_CLICK, 0, 0);
        return true;
    }
    // Tab in the open list closes it with the highlighted row, as F4 does, and goes on to the
    // next control; Wine's list would close as if cancelled.
    const bool tab = message.message == WM_KEYDOWN && message.wParam == VK_TAB;
    if (tab && SendMessageW(MechList, CB_GETDROPPEDSTATE, 0, 0)) {
        opened_.reset();
        SendMessageW(MechList, CB_SHOWDROPDOWN, FALSE, 0);
        ShowChosen();
    }
    const bool handled = IsDialogMessageW(Handle(), &message) != FALSE;
    // Back in the field by Tab or Shift+Tab, the whole name is selected, so that typing replaces
    // it, as Windows' dialogs select an edit's text.
    if (tab && GetFocus() == field_) SendMessageW(field_, EM_SETSEL, 0, -1);
    return handled;
}

void TMainForm::Start() {
    config::ReadConfig();
}

void TMainForm::OKClick() {
    config::SaveChoice(MechListPosition());
}

INT_PTR CALLBACK TMainForm::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // No focus yet: once shown and active, the dialog gives it to its first control, the
        // list, with the list's text selected. Setting it now, hidden, costs start-up time.
        return FALSE;
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, DWLP_USER, 0);
    return form != nullptr && form->OnMessage(message, wParam, lParam) ? TRUE : FALSE;
}

bool TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_OK && HIWORD(wParam) == BN_CLICKED) {
                // A click sent to the button while it is off (after a failed load) is no press.
                if (!IsWindowEnabled(OK)) return true;
                platform::Dispatch([this] { OKClick(); }, quit_);
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_EDITCHANGE) {
                if (!showing_) SelectRowOfText();
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_DROPDOWN) {
                // The list opens at the row the text begins, and its arrows choose as they go:
                // what was chosen before is kept until the list is closed with a choice.
                opened_ = Choice{MechListPosition(), MechListText()};
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_SELENDOK) {
                // Closed with a choice: the field names the chosen row. The list may have
                // followed the pointer without telling the field (Wine's does, on Enter).
                ShowChosen();
                opened_.reset();
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_SELENDCANCEL) {
                // Closed without a choice (Escape, a click elsewhere): the row chosen before, in
                // the list's spelling, or with none the text as it was.
                if (opened_) {
                    const std::wstring text =
                        opened_->row >= 0
                            ? Wide(config::Mechs[static_cast<std::size_t>(opened_->row)].Name)
                            : opened_->text;
                    ShowInField(text, 0, static_cast<DWORD>(text.size()));
                }
                opened_.reset();
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_CLOSEUP) {
                // However it was closed, the text all selected, so that typing replaces it.
                SendMessageW(field_, EM_SETSEL, 0, -1);
            } else if (LOWORD(wParam) == IDC_MECHLIST && HIWORD(wParam) == CBN_KILLFOCUS) {
                // A name typed in another case takes the list's spelling once the field is left.
                if (const int row = MechListPosition(); row >= 0) {
                    const std::wstring name =
                        Wide(config::Mechs[static_cast<std::size_t>(row)].Name);
                    if (MechListText() != name) ShowInField(name, 0, 0);
                }
            }
            // Enter and Escape (IDOK, IDCANCEL) do nothing: there is no default or cancel button.
            return true;
        case WM_CLOSE:
            ShowWindow(Handle(), SW_HIDE);
            quit_(0);
            return true;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(Handle(), nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(HIWORD(wParam), /*withFonts=*/true);
            InvalidateRect(Handle(), nullptr, TRUE);
            return true;
        }
        default:
            return false;
    }
}

void TMainForm::Layout(UINT dpi, bool withFonts) {
    if (withFonts) {
        font_.reset(CreateFontW(FontHeight(CONTROL_FONT_POINTS, dpi), 0, 0, 0, FW_NORMAL, FALSE,
                                FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                L"MS Sans Serif"));
        SendMessageW(MechList, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        SendMessageW(OK, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    }
    // The field's width, for the names to fit it, before its height, which a font changes.
    Place(MechList, MECHLIST_LEFT, MECHLIST_TOP, MECHLIST_WIDTH,
          MECHLIST_HEIGHT + MECHLIST_VISIBLE_ITEMS * MECHLIST_ITEM_HEIGHT + 2, dpi);
    FitNames();
    const auto font = reinterpret_cast<HFONT>(SendMessageW(MechList, WM_GETFONT, 0, 0));
    // A combo box is its field and its border, whose size is the system's (and not the same for
    // every version of the control): set the field, see the whole, and correct the field once.
    const int wanted = Scaled(MECHLIST_HEIGHT, dpi);
    const auto closedHeight = [this] {
        RECT closed;
        GetWindowRect(MechList, &closed);
        return static_cast<int>(closed.bottom - closed.top);
    };
    const int field = wanted - 6;
    SendMessageW(MechList, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    if (const int height = closedHeight(); height != wanted) {
        SendMessageW(MechList, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + wanted - height);
    }
    // On the list itself: the combo box passes a row height on only for lists it draws itself.
    SendMessageW(rows_, LB_SETITEMHEIGHT, 0, Scaled(MECHLIST_ITEM_HEIGHT, dpi));
    Place(Panel, PANEL_LEFT, PANEL_TOP, PANEL_WIDTH, PANEL_HEIGHT, dpi);
    // A combo box's height includes its open list: room for the visible rows and the border.
    Place(MechList, MECHLIST_LEFT, MECHLIST_TOP, MECHLIST_WIDTH,
          MECHLIST_HEIGHT + MECHLIST_VISIBLE_ITEMS * MECHLIST_ITEM_HEIGHT + 2, dpi);
    Place(OK, OK_LEFT, OK_TOP, OK_WIDTH, OK_HEIGHT, dpi);
    // Once the field has its width, which it keeps: the open list is as wide as its longest name,
    // so that none is cut: the name, a row's margins on both sides, the list's border and its
    // scroll bar.
    SendMessageW(MechList, CB_SETDROPPEDWIDTH,
                 WidestName(MechList, font) + Scaled(8, dpi) + GetSystemMetrics(SM_CXVSCROLL), 0);
}

// Where the face the form asks for is drawn in another (as under Wine, in one where the longest
// name is wider than the field), the list takes the same face narrowed, its height kept, until
// every name fits its field whole. Starts from the controls' font, the button's.
void TMainForm::FitNames() {
    const auto asked = reinterpret_cast<HFONT>(SendMessageW(OK, WM_GETFONT, 0, 0));
    SendMessageW(MechList, WM_SETFONT, reinterpret_cast<WPARAM>(asked), FALSE);
    listFont_.reset();
    int widest = WidestName(field_, asked);
    int room = RoomOf(field_);
    if (widest <= room) return;
    LOGFONTW face{};
    GetObjectW(asked, sizeof face, &face);
    for (int width = AverageWidth(field_, asked) * room / widest; width > 0 && widest > room;
         --width) {
        face.lfWidth = width;
        UniqueFont narrowed(CreateFontIndirectW(&face));
        if (!narrowed) return;
        SendMessageW(MechList, WM_SETFONT, reinterpret_cast<WPARAM>(narrowed.get()), FALSE);
        // The one it replaces, once the list no longer uses it.
        listFont_ = std::move(narrowed);
        widest = WidestName(field_, listFont_.get());
        room = RoomOf(field_);
    }
}

LRESULT CALLBACK TMainForm::FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR self) {
    auto* form = reinterpret_cast<TMainForm*>(self);
    switch (message) {
        case WM_CHAR:
            if (wParam >= L' ' && wParam != 0x7f && form->Complete(static_cast<wchar_t>(wParam))) {
                return 0;
            }
            break;
        case WM_SYSKEYDOWN:
            if ((wParam == VK_UP || wParam == VK_DOWN) &&
                SendMessageW(form->MechList, CB_GETDROPPEDSTATE, 0, 0)) {
                return form->CloseWithChoice(field, message, wParam, lParam);
            }
            break;
        case WM_KEYDOWN: {
            if (wParam == VK_F4 && SendMessageW(form->MechList, CB_GETDROPPEDSTATE, 0, 0)) {
                return form->CloseWithChoice(field, message, wParam, lParam);
            }
            if ((wParam != VK_DOWN && wParam != VK_UP) ||
                SendMessageW(form->MechList, CB_GETDROPPEDSTATE, 0, 0)) {
                break;
            }
            // From no row the arrows step as the shared rule says (Down to the first row, Up
            // nowhere), not from the list's caret or the row the text begins.
            LRESULT result = 0;
            if (form->MechListPosition() < 0) {
                const int row = config::StepMech(config::NoMech, wParam == VK_DOWN ? 1 : -1);
                if (row == config::NoMech) return 0;
                SendMessageW(form->MechList, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
                SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(IDC_MECHLIST, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(form->MechList));
            } else {
                result = DefSubclassProc(field, message, wParam, lParam);
            }
            // The whole name selected, so that typing replaces it; the list selects it only
            // while it has the focus.
            SendMessageW(field, EM_SETSEL, 0, -1);
            return result;
        }
        case WM_MOUSEWHEEL: {
            // The drop-down takes a notch of the wheel for an arrow, as Windows' does; Wine's
            // field keeps the wheel from it. With Shift or Ctrl, or the list open, it is the
            // field's.
            const int notch = GET_WHEEL_DELTA_WPARAM(wParam);
            if ((GET_KEYSTATE_WPARAM(wParam) & (MK_SHIFT | MK_CONTROL)) != 0 || notch == 0 ||
                SendMessageW(form->MechList, CB_GETDROPPEDSTATE, 0, 0)) {
                break;
            }
            SendMessageW(field, WM_KEYDOWN, notch < 0 ? VK_DOWN : VK_UP, 1);
            return 0;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(field, FieldProc, 0);
            break;
        default:
            break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
}

// A typed character at the end of the text selects the first row, in list order, whose name
// begins with the text so far, and completes the text with the rest of that name, selected so
// that the next character replaces it. Returns false when the key is left to the field.
bool TMainForm::Complete(wchar_t key) {
    const std::wstring text = MechListText();
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    if (end < text.size()) return false;
    const std::wstring typed = text.substr(0, start) + key;
    const int row = config::CompleteMech(Utf8(typed));
    if (row == config::NoMech) return false;
    // The name is ASCII, and so is a text that matched its start.
    const std::wstring name = Wide(config::Mechs[static_cast<std::size_t>(row)].Name);
    ShowInField(typed + name.substr(typed.size()), static_cast<DWORD>(typed.size()),
                static_cast<DWORD>(name.size()));
    return true;
}

// The chosen row's name in the field, all selected; with none chosen, the text as it is.
void TMainForm::ShowChosen() {
    if (const int row = MechListPosition(); row >= 0) {
        const std::wstring name = Wide(config::Mechs[static_cast<std::size_t>(row)].Name);
        ShowInField(name, 0, static_cast<DWORD>(name.size()));
    }
}

// F4, Alt+Up and Alt+Down close the open list with the row its arrows chose, as Windows' own
// drop-down does; Wine's closes it as if cancelled.
LRESULT TMainForm::CloseWithChoice(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    opened_.reset();
    const LRESULT result = DefSubclassProc(field, message, wParam, lParam);
    ShowChosen();
    return result;
}

// The selection follows every edit of the text: the row the text names, or none.
void TMainForm::SelectRowOfText() {
    // Set on the list itself: the combo box's own selection would also replace the text.
    SendMessageW(rows_, LB_SETCURSEL, static_cast<WPARAM>(RowOf(MechListText())), 0);
}

void TMainForm::ShowInField(const std::wstring& text, DWORD selectionStart, DWORD selectionEnd) {
    showing_ = true;
    SetWindowTextW(field_, text.c_str());
    showing_ = false;
    SendMessageW(field_, EM_SETSEL, selectionStart, selectionEnd);
    SelectRowOfText();
}

}  // namespace tkx::win32
