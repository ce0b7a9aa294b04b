// TKX on Windows: start-up. Creates the selector window and runs the message loop; every way
// out ends with exit status 0.

#include <windows.h>

#include <exception>

#include "Application.h"
#include "ErrorReport.h"
#include "MainUnit.h"
#include "Win32Application.h"

// The command line is not read: TKX takes no arguments.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    tkx::platform::SetApplicationTitle(
        tkx::platform::ApplicationTitleFor(tkx::win32::ProgramFile()));
    tkx::win32::UseWin32MessageBoxes();
    try {
        tkx::win32::TMainForm MainForm;
        ShowWindow(MainForm.Handle(), show);
        // From here on the boxes are the window's; the missing-file box, before it, has none.
        const tkx::win32::MessageBoxOwner owner(MainForm.Handle());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!MainForm.PreTranslate(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return static_cast<int>(message.wParam);
    } catch (const tkx::platform::EndOfProgram& end) {
        return end.status;
    } catch (const std::exception& failure) {
        // The window itself could not be made: said, never silent.
        tkx::platform::ReportError(failure.what());
        return 0;
    }
}
