#pragma once
// The selector window on Win32: a dialog made from the form description in MainUnit.rc, with
// the 'Mech list and the button that patches the file. It only shows the catalogue and calls
// the record's load and save; the logic lives in config/.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "Handles.h"

namespace tkx::win32 {

// The window's rectangle at dpi: the form's, scaled, and moved only as far as it must be to lie
// inside area (the monitor's work area), so that the button and the close box can be reached.
[[nodiscard]] RECT FormRectAt(UINT dpi, const RECT& area) noexcept;

class TMainForm {
  public:
    using Quit = std::function<void(int status)>;

    // Creates the window hidden, fills the list and runs Start. A missing file ends the program
    // from here (platform::EndOfProgram), before the window is ever shown; a failed load is
    // reported and leaves the button disabled, so that an incomplete record is never written.
    // quit is how the window ends the message loop: after the confirmation, or when closed.
    explicit TMainForm(Quit quit = PostQuitMessage);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;
    ~TMainForm() = default;

    // The form's controls, owned by the window.
    HWND Panel = nullptr;
    HWND MechList = nullptr;
    HWND OK = nullptr;

    [[nodiscard]] HWND Handle() const noexcept { return window_.get(); }
    // The list's own selection position: the row its text names, or -1.
    [[nodiscard]] int MechListPosition() const;
    // The text of the list's field.
    [[nodiscard]] std::wstring MechListText() const;

    // Handles the keys a dialog handles (Tab, Space, Enter on the focused button) for a message
    // of the loop; true when it has been handled and must not be dispatched.
    bool PreTranslate(MSG& message);

    void Start();
    // Saves the chosen 'Mech, confirms, and ends the program.
    void OKClick();

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Places and sizes the controls at dpi; with fonts, gives them fonts made for dpi too.
    void Layout(UINT dpi, bool withFonts);
    void FitNames();
    bool Complete(wchar_t key);
    void SelectRowOfText();
    void ShowInField(const std::wstring& text, DWORD selectionStart, DWORD selectionEnd);
    void ShowChosen();
    LRESULT CloseWithChoice(HWND field, UINT message, WPARAM wParam, LPARAM lParam);

    Quit quit_;
    // Before the window, so that the window is destroyed while they still exist. The controls'
    // font once the resolution has changed; until then, the one their template made.
    UniqueFont font_;
    UniqueFont listFont_;  // the list's, where the controls' font is too wide for its field
    UniqueIcon bigIcon_;
    UniqueWindow window_;
    HWND field_ = nullptr;  // the list's text field
    HWND rows_ = nullptr;   // the list's drop-down
    bool showing_ = false;  // the field is being set from here, not typed into
    // The row and the text when the list was opened, until it is closed.
    struct Choice {
        int row;
        std::wstring text;
    };
    std::optional<Choice> opened_;
};

}  // namespace tkx::win32
