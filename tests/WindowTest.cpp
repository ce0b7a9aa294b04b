// The selector window on Qt's offscreen platform, driven through its real widgets.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExpectedMechs.h"
#include "MainUnit.h"
#include "Support.h"
#include "TypingCases.h"
#include "config/Config.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/qt/BevelPanel.h"
#include "platform/qt/QtApplication.h"

// Google Test looks for PrintTo in the argument type's own namespace, so the overload goes where
// QString lives. The macros expand to nothing unless Qt is built inside a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* out) {
    *out << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using test::MakeRecord;
using test::ReadBytes;
using test::WriteBytes;
namespace fs = std::filesystem;

struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
    std::string fieldOnDisk;  // the mech field in the file while the box was up
};

// Each test runs in a scratch folder, with boxes recorded in boxes_ instead of shown, so none
// waits for a click. A test has to write the file before it creates a TMainForm, because the
// constructor loads it.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.Path());
        platform::SetApplicationTitle("Tkx");
        // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
        // It runs while the box would be up, so the field it reads shows whether the save came
        // first.
        platform::SetMessageBoxHandler(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                std::string field;
                // A missing file, or a folder of that name, leaves the field empty. The 47-byte
                // file gives only 7 characters, and one under 40 bytes would make substr throw.
                if (fs::is_regular_file(File())) field = ReadBytes(File()).substr(40, 8);
                boxes_.push_back({std::string(text), std::string(caption), flags, field});
            });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler({});
        fs::current_path(oldCwd_);
    }

    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    // Runs the message loop with action queued; returns its exit status, or nullopt when the
    // loop was still running after the action (the window stayed open).
    static std::optional<int> RunLoop(const std::function<void()>& action) {
        // Only the timer below clears this. If the action ends the loop, exec returns first and
        // its status is passed on. If not, the timer ends the loop with -1 and the caller gets
        // nullopt, so that -1 is not taken for the program's own status.
        bool ended = true;
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [&] {
            ended = false;
            QCoreApplication::exit(-1);
        });
        // Still running once the action's own events are through: the loop did not end.
        QTimer::singleShot(0, &stillRunning, [&] {
            // Queued rather than called directly, because an exit requested before exec has
            // started the loop has no effect.
            action();
            // The 50 ms are counted from the end of the action, so a slow action is not mistaken
            // for a loop that stays open.
            stillRunning.start(50);
        });
        const int status = QApplication::exec();
        return ended ? std::optional<int>(status) : std::nullopt;
    }

    // Shown and active, as a user's window is: the list completes typing only with the focus.
    static void ShowActive(TMainForm& form) {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    static void Type(TMainForm& form, const QString& keys) {
        // Clearing first keeps the previous text out of the new prefix. The keys then arrive one
        // at a time, so completion runs after every character.
        form.MechList->lineEdit()->clear();
        QTest::keyClicks(form.MechList->lineEdit(), keys);
    }

    test::ScratchDir dir_;
    fs::path oldCwd_;
    std::vector<Box> boxes_;
};

TEST_F(Window, FormIsAsDescribed) {
    WriteBytes(File(), MakeRecord());
    TMainForm form;

    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.windowTitle(), "TKX Custom 'Mech Selector");
    EXPECT_EQ(form.pos(), QPoint(518, 406));
    EXPECT_EQ(form.size(), QSize(268, 89));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.backgroundRole(), QPalette::Button);
    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));

    ASSERT_NE(qobject_cast<platform::BevelPanel*>(form.Panel), nullptr);
    EXPECT_EQ(form.Panel->parentWidget(), &form);
    EXPECT_EQ(form.Panel->geometry(), QRect(10, 8, 241, 41));

    EXPECT_EQ(form.MechList->parentWidget(), form.Panel);
    EXPECT_EQ(form.MechList->geometry(), QRect(11, 10, 109, 24));
    EXPECT_EQ(form.MechList->font().family(), "MS Sans Serif");
    EXPECT_EQ(form.MechList->font().pointSize(), 10);
    EXPECT_TRUE(form.MechList->isEditable());
    EXPECT_EQ(form.MechList->maxVisibleItems(), 8);
    EXPECT_EQ(form.MechList->insertPolicy(), QComboBox::NoInsert);
    EXPECT_FALSE(form.MechList->accessibleName().isEmpty());
    ASSERT_EQ(form.MechList->count(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(form.MechList->itemText(i).toStdString(), test::ExpectedMechs[i].name);
    }
    EXPECT_EQ(form.MechList->currentIndex(), 0);
    EXPECT_EQ(form.MechList->currentText(), "Firemoth");
    EXPECT_EQ(form.MechListPosition(), 0);

    EXPECT_EQ(form.OK->parentWidget(), form.Panel);
    EXPECT_EQ(form.OK->geometry(), QRect(131, 10, 97, 25));
    EXPECT_EQ(form.OK->text(), "Select Mech'");
    EXPECT_EQ(form.OK->font().pointSize(), 10);
    // Neither flag may be set, since a dialog can press such a button when Enter is typed in
    // another widget. The next test tries the key itself.
    EXPECT_FALSE(form.OK->isDefault());
    EXPECT_FALSE(form.OK->autoDefault());
    EXPECT_FALSE(form.OK->accessibleName().isEmpty());
    EXPECT_TRUE(form.OK->isEnabled());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Window, FocusStartsInTheListAndTabMovesToTheButton) {
    WriteBytes(File(), MakeRecord());
    TMainForm form;
    ShowActive(form);
    EXPECT_TRUE(form.MechList->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(form.OK->hasFocus());
    // Enter in the list neither presses the button nor adds an entry.
    form.MechList->setFocus();
    Type(form, "Nothing here");
    QTest::keyClick(form.MechList->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(form.MechList->count(), 24);
    // A press would have left a box, whether of success or refusal, so an empty list shows that
    // Enter did not reach the button.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Window, TypingSelectsTheFirstEntryThatBeginsWithIt) {
    WriteBytes(File(), MakeRecord());
    TMainForm form;
    ShowActive(form);
    for (const test::TypingCase& c : test::TypingCases) {
        SCOPED_TRACE(std::string(c.keys));
        Type(form, QString::fromLatin1(c.keys.data(), std::ssize(c.keys)));
        // The typed letters keep their case and the list adds the rest: "ti" shows "timber Wolf"
        // and still selects row 14. Text that no entry begins with stays as typed and gives -1, as
        // "Q" does.
        EXPECT_EQ(form.MechList->currentText().toStdString(), c.shows);
        EXPECT_EQ(form.MechListPosition(), c.position);
    }
    // Backspace takes the completion away, so no entry is selected any more.
    Type(form, "Ti");
    // "Ti" has become "Timber Wolf" with nine added characters; the key removes those and leaves
    // the typed "i" alone.
    QTest::keyClick(form.MechList->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(form.MechList->currentText(), "Ti");
    EXPECT_EQ(form.MechListPosition(), -1);
}

TEST_F(Window, ChoosingFromTheDropDownSelectsThatEntry) {
    WriteBytes(File(), MakeRecord());
    TMainForm form;
    form.MechList->setCurrentIndex(23);
    EXPECT_EQ(form.MechListPosition(), 23);
}

TEST_F(Window, PressWritesThenConfirmsThenEnds) {
    // The list untouched and the last entry: what is written, and in which order.
    const struct {
        QString keys;
        std::string field;
    } cases[] = {{"", "frm00usr"}, {"Stone", "bhm00usr"}, {"Timber Wolf", "tbr00usr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        boxes_.clear();
        // The starting field differs from all three expected ones, so every case has to change the
        // file, and the untouched list has to supply frm00usr from its first row. The 840 bytes
        // include 4 beyond the 836 a record needs, which must survive.
        const std::string original = MakeRecord(840, "ktf00usr");
        WriteBytes(File(), original);
        TMainForm form;
        ShowActive(form);
        if (!c.keys.isEmpty()) Type(form, c.keys);

        const auto status = RunLoop([&] { QTest::mouseClick(form.OK, Qt::LeftButton); });
        EXPECT_EQ(status, std::optional<int>(0)) << "the program must end after the confirmation";
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Custom 'Mech selected!");
        EXPECT_EQ(boxes_[0].caption, "File Patched!");
        EXPECT_EQ(boxes_[0].flags, 0u);
        EXPECT_EQ(boxes_[0].fieldOnDisk, c.field) << "written before the confirmation";
        std::string expected = original;
        expected.replace(40, 8, c.field);
        EXPECT_EQ(test::Difference(ReadBytes(File()), expected), "");
    }
}

TEST_F(Window, PressWithNoEntrySelectedIsRefusedAndTheWindowStays) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    TMainForm form;
    ShowActive(form);
    Type(form, "Ti");
    QTest::keyClick(form.MechList->lineEdit(), Qt::Key_Backspace);

    EXPECT_EQ(RunLoop([&] { QTest::mouseClick(form.OK, Qt::LeftButton); }), std::nullopt);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "mw2prm.cfg: not saved: no 'Mech is selected.");
    EXPECT_EQ(boxes_[0].caption, "Tkx");
    EXPECT_EQ(boxes_[0].flags, platform::StopIcon);
    EXPECT_EQ(ReadBytes(File()), original);
    EXPECT_TRUE(form.isVisible());

    // The refusal leaves the loaded record usable, so the same form can save once an entry is
    // selected.
    Type(form, "Nova");
    EXPECT_EQ(RunLoop([&] { QTest::mouseClick(form.OK, Qt::LeftButton); }), std::optional<int>(0));
    EXPECT_EQ(ReadBytes(File()).substr(40, 8), "nva00usr");
}

TEST_F(Window, FailedSaveIsReportedAndASecondPressSucceeds) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    TMainForm form;
    // Nothing is typed, so the form needs no focus and the selection stays at row 0, which the
    // second press saves as frm00usr.
    form.show();
    // The file swapped for a folder after start-up: the save cannot open it for writing.
    fs::rename(File(), dir_ / "kept");
    fs::create_directory(File());

    EXPECT_EQ(RunLoop([&] { QTest::mouseClick(form.OK, Qt::LeftButton); }), std::nullopt);
    ASSERT_EQ(boxes_.size(), 1u);
    // With position 0, rfind can match only at the start. The text after the prefix is left open,
    // apart from the full stop that the error report adds.
    EXPECT_EQ(boxes_[0].text.rfind("mw2prm.cfg: cannot open for writing: ", 0), 0u)
        << boxes_[0].text;
    EXPECT_EQ(boxes_[0].text.back(), '.');
    EXPECT_EQ(boxes_[0].flags, platform::StopIcon);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.OK->isEnabled());

    // The empty folder has to go before the file comes back, because a rename cannot put a file in
    // a folder's place.
    fs::remove(File());
    fs::rename(dir_ / "kept", File());
    EXPECT_EQ(RunLoop([&] { QTest::mouseClick(form.OK, Qt::LeftButton); }), std::optional<int>(0));
    EXPECT_EQ(boxes_.back().caption, "File Patched!");
    EXPECT_EQ(ReadBytes(File()).substr(40, 8), "frm00usr");
}

TEST_F(Window, FailedLoadIsReportedAndTheButtonIsOff) {
    const std::string original = MakeRecord(47);
    WriteBytes(File(), original);
    TMainForm form;
    // A failed load is reported inside the constructor and goes no further, so the form exists and
    // the box is already recorded.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "mw2prm.cfg: cannot load: the file is 47 bytes long, expected at least 836.");
    EXPECT_EQ(boxes_[0].caption, "Tkx");
    EXPECT_EQ(boxes_[0].flags, platform::StopIcon);
    EXPECT_FALSE(form.OK->isEnabled());
    EXPECT_EQ(form.MechList->count(), 24);
    EXPECT_EQ(ReadBytes(File()), original);
}

TEST_F(Window, MissingFileEndsBeforeTheWindowExists) {
    bool created = false;
    int status = -1;
    try {
        // Here the constructor throws instead of reporting and going on. As status starts at -1,
        // the 0 checked below has to come from the exception.
        TMainForm form;
        created = true;
    } catch (const platform::EndOfProgram& end) {
        status = end.status;
    }
    EXPECT_FALSE(created);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "File \"mw2prm.cfg\" not found!");
    EXPECT_EQ(boxes_[0].caption, "Error!");
    EXPECT_EQ(boxes_[0].flags, 0u);
    EXPECT_TRUE(dir_.Entries().empty());
}

TEST(QtMessageBoxes, OneOkButtonModalForTheApplication) {
    const struct {
        unsigned flags;
        QMessageBox::Icon icon;
    } cases[] = {{platform::PlainBox, QMessageBox::NoIcon},
                 {platform::StopIcon, QMessageBox::Critical}};
    // This test has no fixture, so it installs the real boxes itself and has to remove them at the
    // end for the tests that follow.
    platform::UseQtMessageBoxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        bool seen = false;
        // ShowMessageBox returns only once the box is closed, so the checks are queued beforehand
        // and run in the loop that the open box keeps going. Their last step, the click, is what
        // lets the call return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), "A caption");
            EXPECT_EQ(box->text(), "A text");
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            box->button(QMessageBox::Ok)->click();
        });
        platform::ShowMessageBox("A text", "A caption", c.flags);
        EXPECT_TRUE(seen);
    }
    platform::SetMessageBoxHandler({});
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before the QApplication is built, which is when Qt picks its platform. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object has to exist before any widget. It also takes Qt's own options out of
    // argv before Google Test reads it.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
