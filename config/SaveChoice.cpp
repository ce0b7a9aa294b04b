#include "SaveChoice.h"

#include <string>

#include "Application.h"
#include "Config.h"
#include "ErrorReport.h"
#include "Mechs.h"
#include "Texts.h"

namespace tkx::config {

void SaveChoice(std::int32_t position) {
    // A load that failed is tried again first: the game may have let go of the file, or it may
    // be readable or whole by now. Failing again, it is reported and nothing is written.
    if (!ConfigLoaded) ReloadConfig();
    MechType = position;
    MakeMechName();
    // Saved all the same: the warning is shown, and then the confirmation.
    if (const std::string warning = WriteConfig(); !warning.empty()) {
        platform::ReportError(warning);
    }
    platform::ShowMessageBox(PatchedText, PatchedCaption, platform::PlainBox);
    platform::EndAtOnce();
}

}  // namespace tkx::config
