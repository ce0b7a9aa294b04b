/*
 * Checks how a failure becomes an error box and how a request to end travels out of a handler.
 * Text and title are first tested as plain string functions, then together through a message box
 * handler that records what would be shown. Dispatch turns an ordinary exception into a box and an
 * end request into a call of the loop's quit function, while RunDuringCreation lets the end
 * request go on to its caller. The handler and title are global to the platform code, so a test
 * installs its handler first and removes it before its locals go.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application.h"
#include "ErrorReport.h"

namespace {

TEST(ErrorReport, FullStopOnlyAfterACharacterThatSortsAfterIt) {
    // The last character decides, by byte value against "." (0x2e): "/" is 0x2f and gets a full
    // stop, while "-" (0x2d), "," (0x2c) and ")" (0x29) do not. Empty text stays empty.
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
        EXPECT_EQ(tkx::platform::ErrorReportText(c.failure), c.shown) << c.failure;
}

TEST(ErrorReport, TitleComesFromTheProgramFile) {
    // The title is what follows the last slash or backslash, cut at the first dot after it, with
    // all but the first character in lower case. "MixedCase.Name.Ext" gives "Mixedcase", and the
    // dot in "C:\\My.Games\\tkx" is not reached because the folder is dropped first.
    const struct {
        std::string file;
        std::string title;
    } cases[] = {
        {"TKX", "Tkx"},
        {"/usr/local/bin/TKX", "Tkx"},
        {"TKX.exe", "Tkx"},
        {"C:\\Games\\TKX.exe", "Tkx"},
        {"Z:\\opt/mixed\\Dir/TKX.EXE", "Tkx"},
        {"C:\\My.Games\\tkx", "tkx"},
        {"/opt/my.tools/tKX", "tkx"},
        {"MixedCase.Name.Ext", "Mixedcase"},
        {"9LIVES", "9lives"},
        {"tkx-Select_2", "tkx-select_2"},
        {".hidden", ""},
        // Every letter, not only A to Z; the first stays as it is, however many bytes it has.
        {"C:\\Spiele\\ÄRGER-ÖL.exe", "Ärger-öl"},
        {"/opt/ΤΚΧ", "Τκχ"},
        {"éCRAN", "écran"},
        {"TKX\xff", "Tkx\xff"},
        // Bytes that start no character stay as they are, at the start too.
        {"\x80\x80TKX", "\x80\x80tkx"},
        {"\xc3\xa9\x80TKX", "\xc3\xa9\x80tkx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tkx::platform::ApplicationTitleFor(c.file), c.title) << c.file;
}

TEST(ErrorReport, ShowsTheTextWithTheStopIconAndTheTitle) {
    struct Shown {
        std::string text, caption;
        unsigned flags;
    } shown{};
    tkx::platform::SetMessageBoxHandler(
        [&](std::string_view text, std::string_view caption, unsigned flags) {
            // Copied into strings, since the views need not outlive the call.
            shown = {std::string(text), std::string(caption), flags};
        });
    tkx::platform::SetApplicationTitle("Tkx");
    tkx::platform::ReportError("mw2prm.cfg: cannot read: Input/output error");
    // The handler holds a reference to shown, so it must be gone before this test returns.
    tkx::platform::SetMessageBoxHandler({});
    EXPECT_EQ(shown.text, "mw2prm.cfg: cannot read: Input/output error.");
    EXPECT_EQ(shown.caption, "Tkx");
    EXPECT_EQ(shown.flags, tkx::platform::StopIcon);
}

TEST(ErrorReport, HandlersReportFailuresAndPassTheEndToTheirLoop) {
    std::vector<std::string> boxes;
    tkx::platform::SetMessageBoxHandler(
        [&](std::string_view text, std::string_view, unsigned flags) {
            EXPECT_EQ(flags, tkx::platform::StopIcon);
            boxes.emplace_back(text);
        });
    // Stays empty until the loop is told to quit, which keeps "not called" apart from a quit with
    // status 0.
    std::optional<int> quit;
    const auto loop = [&](int status) { quit = status; };

    bool ranToTheEnd = false;
    tkx::platform::Dispatch([&] { ranToTheEnd = true; }, loop);
    EXPECT_TRUE(ranToTheEnd);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(quit, std::nullopt);

    tkx::platform::Dispatch([] { throw std::runtime_error("mw2prm.cfg: cannot read: Broken"); },
                            loop);
    EXPECT_EQ(boxes, std::vector<std::string>{"mw2prm.cfg: cannot read: Broken."});
    EXPECT_EQ(quit, std::nullopt) << "a failure leaves the window open";

    bool afterTheEnd = false;
    tkx::platform::Dispatch(
        [&] {
            // Leaves by throwing EndOfProgram, so the line after it must not run; Dispatch catches
            // it and passes status 0 to loop.
            tkx::platform::EndAtOnce();
            afterTheEnd = true;
        },
        loop);
    EXPECT_FALSE(afterTheEnd);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(boxes.size(), 1u) << "ending is not a failure";

    // During creation the end goes on up, to the top of the program.
    EXPECT_THROW(tkx::platform::RunDuringCreation([] { tkx::platform::EndAtOnce(); }),
                 tkx::platform::EndOfProgram);
    // Ordinary failures do not escape during creation either: this one ends up in a box, and only
    // the end request passes through.
    tkx::platform::RunDuringCreation([] { throw std::runtime_error("late"); });
    EXPECT_EQ(boxes.back(), "late.");
    tkx::platform::SetMessageBoxHandler({});
}

}  // namespace
