/*
 * Checks the wording and the title with which a failure is shown to the user. Two tables feed
 * plain strings to the text and title functions and compare the results. The last test then sends
 * one failure through ReportError with a message box handler in place, to see that text, title and
 * icon arrive together.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Application.h"
#include "platform/ErrorReport.h"

namespace {

// The last character decides. A slash (0x2f) comes just after the full stop (0x2e) and gets one
// added, while "!", ")", "," and "-" come before it and do not. An empty text stays empty.
TEST(ErrorReport, FullStopOnlyAfterACharacterThatSortsAfterIt) {
    const struct {
        std::string failure;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"Permission denied", "Permission denied."},
        {"expected at least 836", "expected at least 836."},
        {"Done.", "Done."},
        {"Wait!", "Wait!"},
        {"a, b,", "a, b,"},
        {"a -", "a -"},
        {"folder/", "folder/."},
        {"(none)", "(none)"},
        {"naïve", "naïve."},  // bytes above 0x7f sort after "."
        {"line\n", "line\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ErrorReportText(c.failure), c.shown) << c.failure;
}

// The folder goes first, then everything from the first dot of the file name, and letters after
// the first become small. So MixedCase.Name.Ext gives Mixedcase, the dot in /opt/my.tools does no
// harm, and tKX keeps its small first letter.
TEST(ErrorReport, TitleComesFromTheProgramFile) {
    const struct {
        std::string file;
        std::string title;
    } cases[] = {
        {"TKX", "Tkx"},
        {"/usr/local/bin/TKX", "Tkx"},
        {"TKX.exe", "Tkx"},
        {"/opt/my.tools/tKX", "tkx"},
        {"MixedCase.Name.Ext", "Mixedcase"},
        {"9LIVES", "9lives"},
        {"tkx-Select_2", "tkx-select_2"},
        {".hidden", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ApplicationTitleFor(c.file), c.title) << c.file;
}

TEST(ErrorReport, ShowsTheTextWithTheStopIconAndTheTitle) {
    struct Shown {
        std::string text, caption;
        unsigned flags;
    } shown{};
    platform::SetMessageBoxHandler(
        [&](std::string_view text, std::string_view caption, unsigned flags) {
            shown = {std::string(text), std::string(caption), flags};
        });
    platform::SetApplicationTitle("Tkx");
    platform::ReportError("mw2prm.cfg: cannot read: Input/output error");
    // The handler refers to the local variable shown, so it is removed before that goes out of
    // scope.
    platform::SetMessageBoxHandler({});
    EXPECT_EQ(shown.text, "mw2prm.cfg: cannot read: Input/output error.");
    EXPECT_EQ(shown.caption, "Tkx");
    EXPECT_EQ(shown.flags, platform::StopIcon);
}

}  // namespace
