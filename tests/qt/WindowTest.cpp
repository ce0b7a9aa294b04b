// The selector window on Qt's offscreen platform, driven through its real widgets.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "BevelPanel.h"
#include "Config.h"
#include "ConfigFixture.h"
#include "ErrorReport.h"
#include "ExpectedMechs.h"
#include "Fonts.h"
#include "MainUnit.h"
#include "MessageBoxes.h"
#include "Placement.h"
#include "Support.h"
#include "Texts.h"
#include "TypingCases.h"
#include "WindowScenarios.h"

// Builds the selector window inside the test process, sends it key, mouse and wheel events, and
// checks what its widgets show, what its accessibility interfaces tell and what it writes to its
// file. The fixture supplies the file and the list of message boxes shown; a test writes the file,
// then makes the form, then calls ShowActive where the focus matters. RunLoop stands in for the
// program's event loop where a press may end it. QtDriver offers the same helpers to the scenarios
// shared with other windows. main makes the one QApplication before any test runs, as no widget
// can exist without it.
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

// Runs the message loop with action queued; returns its exit status, or nullopt when the loop
// was still running after the action (the window stayed open).
std::optional<int> RunLoop(const std::function<void()>& action) {
    // Stays true unless the timer fires. The -1 given to exit only breaks the loop: ended is false
    // by then, so the caller gets nullopt and never sees it.
    bool ended = true;
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, [&] {
        ended = false;
        QCoreApplication::exit(-1);
    });
    // Still running once the action's own events are through: the loop did not end.
    QTimer::singleShot(0, &stillRunning, [&] {
        action();
        // Started after the action, so the time the action itself takes does not use up the 50
        // milliseconds left for the loop to end.
        stillRunning.start(50);
    });
    const int status = QApplication::exec();
    return ended ? std::optional<int>(status) : std::nullopt;
}

// Shown and active, as a user's window is: the list completes typing only with the focus.
void ShowActive(tkx::qt::TMainForm& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    // A failed ASSERT returns from this helper alone. The calling test goes on, with the failure
    // recorded, so later failures in it may only follow from this one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

void Type(tkx::qt::TMainForm& form, const QString& keys) {
    // Without this the keys would be added to what the field already shows, such as the entry
    // selected at the start or the text of the case before.
    form.MechList->lineEdit()->clear();
    // To the list, as the keyboard's keys go: its field gives the focus to it.
    QTest::keyClicks(form.MechList, keys);
}

// Adds no state of its own: File() and boxes_ are inherited. Each test here that makes a form
// writes the record to File() first, and expects boxes_ to hold only what its own form has shown.
class Window : public test::ConfigTest {
  protected:
    void SetUp() override {
        test::ConfigTest::SetUp();
        tkx::platform::SetApplicationTitle("Tkx");
    }
};

}  // namespace

// The window as the shared scenarios drive it.
class QtDriver {
  public:
    // emplace destroys the form of an earlier call before it builds the next, so the driver never
    // holds two. The record has to be in place by then, and the methods that reach through form_
    // need this call first.
    void Make() {
        form_.emplace();
        ShowActive(*form_);
    }
    // This member hides the free function of the same name, hence the leading colons. A
    // string_view need not end in a null character, so its length is handed on with it.
    void Type(std::string_view keys) {
        ::Type(*form_, QString::fromUtf8(keys.data(), std::ssize(keys)));
    }
    void Backspace() { QTest::keyClick(form_->MechList, Qt::Key_Backspace); }
    // Gives the loop's exit status when the press ends it, and nullopt when the window stays open
    // for another try.
    std::optional<int> Press() {
        return RunLoop([&] { QTest::mouseClick(form_->OK, Qt::LeftButton); });
    }
    bool Stays() const { return form_->isVisible(); }
    bool ButtonOn() const { return form_->OK->isEnabled(); }
    int Rows() const { return form_->MechList->count(); }
    // A folder where the file was: it cannot be opened for writing, even by root.
    void Bar(const fs::path& file) {
        // The contents survive under the name kept in the same folder, so only one file of a
        // folder can be barred at a time: a second rename would replace the first one's copy.
        // Unbar has to be given the same path to undo this.
        fs::rename(file, file.parent_path() / "kept");
        fs::create_directory(file);
    }
    void Unbar(const fs::path& file) {
        // The folder has to go first, as a file cannot be renamed over it. remove takes only an
        // empty folder and throws if anything was put into it, so the scenario fails there instead
        // of losing files.
        fs::remove(file);
        fs::rename(file.parent_path() / "kept", file);
    }
    // Hidden windows are among the top-level widgets too, so this looks for forms that still
    // exist, not for forms in sight. It is false as long as form_ holds one.
    bool NoWindowLeft() const {
        return std::ranges::none_of(QApplication::topLevelWidgets(), [](const QWidget* widget) {
            return qobject_cast<const tkx::qt::TMainForm*>(widget) != nullptr;
        });
    }

  private:
    // Empty until Make, so that a scenario can prepare its file before the form exists.
    std::optional<tkx::qt::TMainForm> form_;
};

namespace test {
// The macro has to stand in the namespace the scenarios were defined in, which is why test is
// opened again here.
INSTANTIATE_TYPED_TEST_SUITE_P(Window, WindowScenarios, ::testing::Types<QtDriver>);
}  // namespace test

namespace {

TEST_F(Window, FormIsAsDescribed) {
    WriteBytes(File(), MakeRecord());
    // Not shown in this test: all that follows has to hold once the constructor is through.
    tkx::qt::TMainForm form;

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

    ASSERT_NE(qobject_cast<tkx::qt::BevelPanel*>(form.Panel), nullptr);
    EXPECT_EQ(form.Panel->parentWidget(), &form);
    EXPECT_EQ(form.Panel->geometry(), QRect(10, 8, 241, 41));

    EXPECT_EQ(form.MechList->parentWidget(), form.Panel);
    // Relative to the panel, not the form: the panel is at 10, 8, so the list begins at 21, 18 in
    // the form.
    EXPECT_EQ(form.MechList->geometry(), QRect(11, 10, 109, 24));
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
    // Positions count from 0, as rows do; -1 stands for text that selects no entry.
    EXPECT_EQ(form.MechListPosition(), 0);

    EXPECT_EQ(form.OK->parentWidget(), form.Panel);
    EXPECT_EQ(form.OK->geometry(), QRect(131, 10, 97, 25));
    EXPECT_EQ(form.OK->text(), "Select Mech'");
    EXPECT_EQ(form.OK->font().pointSize(), 10);
    // Neither the default button nor one that becomes it with the focus, so Enter pressed in the
    // list does not reach it.
    EXPECT_FALSE(form.OK->isDefault());
    EXPECT_FALSE(form.OK->autoDefault());
    EXPECT_FALSE(form.OK->accessibleName().isEmpty());
    EXPECT_TRUE(form.OK->isEnabled());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Window, FocusStartsInTheListAndTabMovesToTheButton) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    EXPECT_TRUE(form.MechList->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(form.OK->hasFocus());
    // Enter in the list neither presses the button nor adds an entry.
    form.MechList->setFocus();
    // No entry begins with this text, so a list that took in typed text on Enter would grow to 25
    // entries.
    Type(form, "Nothing here");
    QTest::keyClick(form.MechList, Qt::Key_Return);
    EXPECT_EQ(form.MechList->count(), 24);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Window, TypingSelectsTheFirstEntryThatBeginsWithIt) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    for (const test::TypingCase& c : test::TypingCases) {
        SCOPED_TRACE(std::string(c.keys));
        Type(form, QString::fromLatin1(c.keys.data(), std::ssize(c.keys)));
        EXPECT_EQ(form.MechList->currentText().toStdString(), c.shows);
        EXPECT_EQ(form.MechListPosition(), c.position);
    }
    // Backspace takes the completion away, so no entry is selected any more.
    Type(form, "Ti");
    QTest::keyClick(form.MechList, Qt::Key_Backspace);
    EXPECT_EQ(form.MechList->currentText(), "Ti");
    EXPECT_EQ(form.MechListPosition(), -1);
}

TEST_F(Window, ArrowsAndBackspaceStartFromTheTypedRow) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    // Keys with no branch of their own below. A press named neither here nor in a branch is typed
    // as text, so a misspelt key name in the table would end up in the field.
    const std::map<std::string_view, Qt::Key> keys{{"Down", Qt::Key_Down},
                                                   {"Up", Qt::Key_Up},
                                                   {"Left", Qt::Key_Left},
                                                   {"Right", Qt::Key_Right},
                                                   {"Home", Qt::Key_Home},
                                                   {"Backspace", Qt::Key_Backspace},
                                                   {"PageDown", Qt::Key_PageDown},
                                                   {"PageUp", Qt::Key_PageUp},
                                                   {"End", Qt::Key_End}};
    for (const test::KeysCase& c : test::KeysCases) {
        SCOPED_TRACE(std::string(c.keys) + " + " + std::string(c.presses));
        // Each row starts in the field, where a row before may have left the button focused.
        form.MechList->setFocus();
        Type(form, QString::fromLatin1(c.keys.data(), std::ssize(c.keys)));
        // The presses of a case build on each other, and only the state after the last one is
        // compared with the table; the branches check just the opening, the closing and the focus
        // on the way.
        for (const std::string_view press : test::Presses(c.presses)) {
            if (press == "Open") {
                QTest::keyClick(form.MechList, Qt::Key_Down, Qt::AltModifier);
                EXPECT_TRUE(QTest::qWaitFor([&] { return form.MechList->view()->isVisible(); }));
            } else if (press == "F4" || press == "AltUp") {
                QAbstractItemView* view = form.MechList->view();
                // Noted before the key, since both keys open a closed list and close an open one.
                // The wait below is for a change from this, whichever way it goes.
                const bool open = view->isVisible();
                // The open list takes the key itself, else the field's list does. The cast gives
                // both sides of the choice one pointer type.
                QTest::keyClick(open ? static_cast<QWidget*>(view) : form.MechList,
                                press == "F4" ? Qt::Key_F4 : Qt::Key_Up,
                                press == "F4" ? Qt::NoModifier : Qt::AltModifier);
                EXPECT_TRUE(QTest::qWaitFor([&] { return view->isVisible() != open; }));
            } else if (press == "Hover") {
                QAbstractItemView* view = form.MechList->view();
                // Always the third row, whatever the case typed. Its place is known only once the
                // list is laid out, so an Open has to come before a Hover in the table.
                const QPoint at = view->visualRect(view->model()->index(2, 0)).center();
                QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at),
                                 Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                // Sent directly to the viewport and handled before sendEvent returns, so the next
                // press already finds the hover's effect.
                QApplication::sendEvent(view->viewport(), &move);
            } else if (press == "Escape" || press == "Enter" || press == "KeypadEnter") {
                QTest::keyClick(form.MechList->view(),
                                press == "Escape"  ? Qt::Key_Escape
                                : press == "Enter" ? Qt::Key_Return
                                                   : Qt::Key_Enter,
                                press == "KeypadEnter" ? Qt::KeypadModifier : Qt::NoModifier);
                // Checked without waiting: these keys have to close the list before keyClick
                // returns.
                EXPECT_FALSE(form.MechList->view()->isVisible());
            } else if (press == "Tab" || press == "ShiftTab") {
                QAbstractItemView* view = form.MechList->view();
                QTest::keyClick(
                    view->isVisible() ? static_cast<QWidget*>(view) : QApplication::focusWidget(),
                    press == "Tab" ? Qt::Key_Tab : Qt::Key_Backtab,
                    press == "Tab" ? Qt::NoModifier : Qt::ShiftModifier);
                EXPECT_FALSE(view->isVisible());
                // One comparison for both directions: after Tab the button must have the focus,
                // after Shift+Tab it must not.
                EXPECT_EQ(QApplication::focusWidget() == form.OK, press == "Tab");
            } else if (press == "AltK") {
                QTest::keyClick(form.MechList, Qt::Key_K, Qt::AltModifier);
            } else if (press == "KeypadDown") {
                QAbstractItemView* view = form.MechList->view();
                QTest::keyClick(view->isVisible() ? static_cast<QWidget*>(view) : form.MechList,
                                Qt::Key_Down, Qt::KeypadModifier);
            } else if (press == "WheelDown" || press == "WheelUp") {
                // To the list, which the field's text hands an unwanted wheel on to.
                const QPointF at = QRectF(form.MechList->rect()).center();
                // A notch of the wheel is 120 units; the negative one turns towards the user,
                // which is down the list.
                QWheelEvent wheel(at, form.MechList->mapToGlobal(at), {},
                                  {0, press == "WheelDown" ? -120 : 120}, Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(form.MechList, &wheel);
            } else if (press == "Click") {
                QAbstractItemView* view = form.MechList->view();
                // Clicks the row that is current in the open list, so the presses before it decide
                // which row that is, and the list has to be open already.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                  view->visualRect(view->currentIndex()).center());
                EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
            } else if (const auto key = keys.find(press); key != keys.end()) {
                // The open list has the keyboard, as a popup grabs it.
                QAbstractItemView* view = form.MechList->view();
                QTest::keyClick(view->isVisible() ? static_cast<QWidget*>(view) : form.MechList,
                                key->second);
            } else {
                // Added to what the field holds, unlike Type, which clears it first, so a case can
                // go on typing after a key.
                QTest::keyClicks(form.MechList,
                                 QString::fromLatin1(press.data(), std::ssize(press)));
            }
        }
        EXPECT_EQ(form.MechList->currentText().toStdString(), c.shows);
        EXPECT_EQ(form.MechListPosition(), c.position);
    }
}

TEST_F(Window, TheOpenListStartsAtTheTypedRow) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    Type(form, "Warh");
    QTest::keyClick(form.MechList, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.MechList->view()->isVisible(); }));
    // Warh is completed to Warhammer IIC, row 17 counted from 0, and the list has to open on that
    // row and not on the one selected at the start. Return without any move then keeps it.
    EXPECT_EQ(form.MechList->view()->currentIndex().row(), 17);
    // The rows at the form's item height, 16 pixels.
    QAbstractItemView* view = form.MechList->view();
    EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 16);
    QTest::keyClick(form.MechList->view(), Qt::Key_Return);
    EXPECT_FALSE(form.MechList->view()->isVisible());
    EXPECT_EQ(form.MechListPosition(), 17);
    EXPECT_EQ(form.MechList->currentText(), "Warhammer IIC");
}

TEST_F(Window, ANameTypedInAnotherCaseTakesTheListsSpellingOnceChosen) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    Type(form, "dire wolf");
    // Case does not matter for the match, so row 21 is selected while the field still shows the
    // letters as typed. Leaving the field with Tab puts the entry's own spelling in and must not
    // change the position.
    EXPECT_EQ(form.MechListPosition(), 21);
    EXPECT_EQ(form.MechList->currentText(), "dire wolf");
    QTest::keyClick(form.MechList, Qt::Key_Tab);
    EXPECT_TRUE(form.OK->hasFocus());
    EXPECT_EQ(form.MechList->currentText(), "Dire Wolf");
    EXPECT_EQ(form.MechListPosition(), 21);
}

TEST_F(Window, TextSetWithoutTheKeyboardIsFollowedToo) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    // The form is not even shown, so no key event can have set the position. It may follow the
    // text a little later, hence the waits.
    form.MechList->lineEdit()->setText("Stone Rhino");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.MechListPosition() == 23; }));
    // Stone begins Stone Rhino, but only typing is completed: text set from outside selects an
    // entry just when it is the whole name, so the position falls back to -1.
    form.MechList->lineEdit()->setText("Stone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.MechListPosition() == -1; }));
    EXPECT_EQ(form.MechList->currentText(), "Stone");
}

TEST_F(Window, EnterPressesTheFocusedButton) {
    const std::string original = MakeRecord();
    WriteBytes(File(), original);
    tkx::qt::TMainForm form;
    ShowActive(form);
    Type(form, "Ti");
    QTest::keyClick(form.MechList, Qt::Key_Tab);
    ASSERT_TRUE(form.OK->hasFocus());
    // Return is the main keyboard's key and Enter the keypad's; Qt treats them as two.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        boxes_.clear();
        // The pass before has patched the file and left a box behind. With both reset, the second
        // key is judged by its own effect and cannot pass on the first one's.
        WriteBytes(File(), original);
        EXPECT_EQ(RunLoop([&] { QTest::keyClick(form.OK, key); }), std::optional<int>(0));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "File Patched!");
        // Typing Ti and pressing the button has to put these 8 characters at offsets 40 to 47 of
        // the file.
        EXPECT_EQ(test::Difference(ReadBytes(File()).substr(40, 8), "tbr00usr"), "");
    }
}

// The run of these tests whose fontconfig leaves the narrow face out (no-narrow-face.conf), as a
// system without it: the list is then in Liberation Sans itself.
bool NarrowFaceLeftOut() {
    return qEnvironmentVariable("TKX_TEST_FACES") == "no-narrow";
}

// True when the face this run needs is absent, and the caller then skips. With CI set it also
// records a failure, so that there a missing package fails the test instead of passing unnoticed
// as a skip.
bool LiberationMissing() {
    if (QFontDatabase::hasFamily(NarrowFaceLeftOut() ? "Liberation Sans"
                                                     : "Liberation Sans Narrow"))
        return false;
    if (!qEnvironmentVariableIsEmpty("CI")) ADD_FAILURE() << "fonts-liberation is missing";
    return true;
}

// The form asks for "MS Sans Serif"; its controls are drawn in that face's stand-ins, each font
// naming its face alone.
TEST_F(Window, TheControlsAreDrawnInTheStandInsOfTheFormsFace) {
    // The skip has to stand in the test itself: GTEST_SKIP returns from the function it is in, so
    // inside LiberationMissing it would not end the test.
    if (LiberationMissing())
        GTEST_SKIP() << "fonts-liberation is missing; scripts/deps test installs it";
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    const auto namesAlone = [](const QFont& font, const QString& face) {
        return font.families().size() == 1 && font.family().compare(face, Qt::CaseInsensitive) == 0;
    };
    EXPECT_TRUE(namesAlone(form.OK->font(), "Liberation Sans"))
        << form.OK->font().toString().toStdString();
    // font() tells only which face was asked for; QFontInfo tells which one the system really
    // draws with, so a silent replacement shows here.
    EXPECT_EQ(QFontInfo(form.OK->font()).family(), "Liberation Sans");
    // The longest names do not fit the field in Liberation Sans at 10 points.
    EXPECT_TRUE(namesAlone(form.MechList->font(), "Liberation Sans Narrow"))
        << form.MechList->font().toString().toStdString();
    EXPECT_EQ(QFontInfo(form.MechList->lineEdit()->font()).family(), "Liberation Sans Narrow");
}

TEST(LocalFont, TakesTheFirstStandInThatIsInstalled) {
    if (LiberationMissing())
        GTEST_SKIP() << "fonts-liberation is missing; scripts/deps test installs it";
    const struct {
        const char* asked;
        QStringList standIns;
        QString drawnIn;  // the one family of the font given back
    } cases[] = {
        {"TKX Face A", {"Liberation Sans", "Liberation Serif"}, "Liberation Sans"},
        {"TKX Face B", {"TKX No Such Face", "Liberation Serif"}, "Liberation Serif"},
        {"TKX Face C", {"TKX No Such Face"}, "TKX Face C"},
        {"TKX Face D", {}, "TKX Face D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // Qt keeps one table of substitutions for the whole process, so each case asks for a face
        // name of its own and removes its entry at the end.
        QFont::insertSubstitutions(c.asked, c.standIns);
        QFont asked(c.asked, 13);
        asked.setBold(true);
        const QFont font = tkx::qt::LocalFont(asked);
        ASSERT_EQ(font.families().size(), 1);
        EXPECT_EQ(font.family().compare(c.drawnIn, Qt::CaseInsensitive), 0)
            << font.family().toStdString();
        // Only the family may change: the size of 13 points and the bold set above have to come
        // through.
        EXPECT_EQ(font.pointSize(), 13);
        EXPECT_TRUE(font.bold());
        QFont::removeSubstitutions(c.asked);
    }
}

// Every name fits the open list, with its scroll bar, in whichever face the list has; and, in the
// narrow face, the field too.
TEST_F(Window, EveryNameFitsTheFieldAndTheOpenList) {
    if (LiberationMissing())
        GTEST_SKIP() << "fonts-liberation is missing; scripts/deps test installs it";
    const bool narrow = !NarrowFaceLeftOut();
    // Makes sure the fonts really are as the environment variable says, since the loop below
    // leaves out the field's check on its word.
    ASSERT_EQ(QFontDatabase::hasFamily("Liberation Sans Narrow"), narrow);
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    QLineEdit* edit = form.MechList->lineEdit();
    const QFontMetrics field(edit->font());
    QAbstractItemView* view = form.MechList->view();
    // Opened before measuring, as the viewport has its final width, less the scroll bar's, only
    // once the list is laid out.
    form.MechList->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    EXPECT_EQ(form.MechList->geometry(), QRect(11, 10, 109, 24)) << "the field keeps its size";
    for (int row = 0; row < form.MechList->count(); ++row) {
        const QString name = form.MechList->itemText(row);
        SCOPED_TRACE(name.toStdString());
        // The line edit keeps 2 pixels each side of its text.
        if (narrow) {
            EXPECT_LE(field.horizontalAdvance(name), edit->contentsRect().width() - 4);
        }
        QStyleOptionViewItem option;
        option.initFrom(view);
        // initFrom copies the widget's general state but not an item's font; without this line the
        // names would be measured in another font than the list draws them in.
        option.font = view->font();
        const QModelIndex index = view->model()->index(row, 0);
        // The delegate's hint is the width a row asks for, margins included, so it is compared
        // with the whole viewport and not with the bare text's width.
        EXPECT_LE(view->itemDelegate()->sizeHint(option, index).width(), view->viewport()->width());
    }
    form.MechList->hidePopup();
}

TEST_F(Window, ScreenReadersGetNamesDescriptionsAndAFrame) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    // QAccessible keeps the interfaces it hands out, so none of them is deleted here.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "TKX Custom 'Mech Selector");
    // The casts give the list one element type. The field and the open list are widgets of their
    // own inside the combo box, and each needs its own name and description.
    for (QWidget* control :
         {static_cast<QWidget*>(form.Panel), static_cast<QWidget*>(form.MechList),
          static_cast<QWidget*>(form.OK), static_cast<QWidget*>(&form),
          static_cast<QWidget*>(form.MechList->lineEdit()),
          static_cast<QWidget*>(form.MechList->view())}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.MechList);
    EXPECT_EQ(list->role(), QAccessible::ComboBox);
    EXPECT_EQ(list->text(QAccessible::Name), "Custom 'Mech");
    EXPECT_EQ(list->text(QAccessible::Description).toStdString(), tkx::config::MechListDescription);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(form.MechList->lineEdit());
    EXPECT_EQ(field->text(QAccessible::Name), "Custom 'Mech");
    EXPECT_EQ(field->text(QAccessible::Description).toStdString(),
              tkx::config::MechFieldDescription);
    EXPECT_EQ(list->text(QAccessible::Value), "Firemoth");

    // Choosing the last row through its item, as a screen reader does, chooses it.
    QAccessibleInterface* rows = list->child(0);
    ASSERT_NE(rows, nullptr);
    QAccessibleInterface* last = nullptr;
    for (int i = 0; i < rows->childCount(); ++i) {
        if (rows->child(i)->text(QAccessible::Name) == "Stone Rhino") last = rows->child(i);
    }
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->state().invisible) << "a row of the closed list is not showing";
    ASSERT_NE(last->actionInterface(), nullptr);
    // Done without opening the list or sending a key. The choice still has to reach the form's
    // position, the field's text and the value the list reports.
    last->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(form.MechListPosition(), 23);
    EXPECT_EQ(form.MechList->currentText(), "Stone Rhino");
    EXPECT_EQ(list->text(QAccessible::Value), "Stone Rhino");
}

// A screen reader asking a row where it is: nowhere while the list is closed, however it was
// closed; where it is drawn while the list is open, 8 rows of it in sight with the chosen one.
TEST_F(Window, TheRowsHaveAPlaceOnlyWhileTheListIsOpen) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    ShowActive(form);
    QAbstractItemView* view = form.MechList->view();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(form.MechList)->child(0);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 24);
    // Gives the rows whose rectangle is not empty, in ascending order; an empty rectangle is how a
    // row says that it is nowhere.
    const auto placed = [&] {
        std::vector<int> placed;
        for (int i = 0; i < rows->childCount(); ++i) {
            if (!rows->child(i)->rect().isEmpty()) placed.push_back(i);
        }
        return placed;
    };
    // Closing by a call, by Escape and by Return are tried one by one, as each may leave the rows'
    // places behind in its own way.
    const std::function<void()> closes[] = {
        [&] { form.MechList->hidePopup(); },
        [&] { QTest::keyClick(view, Qt::Key_Escape); },
        [&] { QTest::keyClick(view, Qt::Key_Return); },
    };
    EXPECT_EQ(placed(), std::vector<int>{}) << "before the list was ever opened";
    int start = 0;
    for (const auto& close : closes) {
        form.MechList->setCurrentIndex(start);
        form.MechList->showPopup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        // All 24 have a place while the list is open, also those scrolled out of sight; which ones
        // are in sight is told by the viewport's rectangle below.
        EXPECT_EQ(placed().size(), 24u);
        // Turned into screen coordinates, as accessible rectangles are given in those.
        const QRect shown(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        std::vector<int> inside;
        for (int i = 0; i < 24; ++i) {
            // contains asks for the whole row, so one cut off at an edge is not counted among the
            // 8.
            if (shown.contains(rows->child(i)->rect())) inside.push_back(i);
        }
        ASSERT_EQ(inside.size(), 8u) << "8 rows shown";
        // The rows were collected in ascending order, so 8 of them with a distance of 7 between
        // first and last leave no gap.
        EXPECT_EQ(inside.back() - inside.front(), 7) << "one after the other";
        EXPECT_TRUE(std::ranges::find(inside, start) != inside.end())
            << "the chosen row among them";
        close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
        EXPECT_EQ(placed(), std::vector<int>{}) << "after closing";
        // The three rounds start at rows 0, 8 and 16, so the list also has to scroll to bring the
        // chosen row into sight.
        start += 8;
    }
}

TEST_F(Window, AFormThatWouldNotFitTheScreenIsMovedJustEnoughToFit) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(268, 89);
    // QRect's right() is the last pixel inside, left + width - 1, hence the + 1. On an area from 0
    // to 799 the second case gives 799 + 1 - 268 = 532, and 532 + 268 = 800 just touches the edge.
    // The first case stays where it is only if the area reaches to 518 + 268 = 786 across and 406
    // + 89 = 495 down.
    const struct {
        QPoint at, placed;
    } cases[] = {
        {{518, 406}, {518, 406}},
        {{area.right() - 100, 406}, {area.right() + 1 - 268, 406}},
        {{518, area.bottom()}, {518, area.bottom() + 1 - 89}},
        {{area.right(), area.bottom()}, {area.right() + 1 - 268, area.bottom() + 1 - 89}},
        {{area.left() - 5, area.top() - 7}, {area.left(), area.top()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tkx::qt::PlaceOnScreen(c.at, size), c.placed) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(Window, ChoosingFromTheDropDownSelectsThatEntry) {
    WriteBytes(File(), MakeRecord());
    tkx::qt::TMainForm form;
    form.MechList->setCurrentIndex(23);
    // Read at once: a choice made by index has to show in the position without waiting for the
    // event loop.
    EXPECT_EQ(form.MechListPosition(), 23);
}

// The report of a folder full of leftovers, in the window's own box: the box and its OK
// button stay on the screen.
TEST_F(Window, ReportOfManyLeftoversFitsTheScreen) {
    const std::string report = ReportOfManyLeftovers();
    ASSERT_NE(report, "");
    tkx::qt::UseQtMessageBoxes();
    bool seen = false;
    // Queued before the box opens, since ReportError does not return while it is up: the box's own
    // event loop runs this check.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        const QRect screen = box->screen()->availableGeometry();
        const QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->width() << "x" << box->height();
        EXPECT_TRUE(screen.contains(button)) << button.y() << " on a screen " << screen.height();
        // Closes the box; without the click ReportError would wait for good.
        box->button(QMessageBox::Ok)->click();
    });
    tkx::platform::ReportError(report);
    // Without this the test would also pass if no box had come up and nothing had been checked.
    EXPECT_TRUE(seen);
    // The handler belongs to the whole process and would otherwise outlast this test.
    tkx::platform::SetMessageBoxHandler({});
}

TEST(QtMessageBoxes, OneOkButtonModalForTheApplication) {
    const struct {
        unsigned flags;
        QMessageBox::Icon icon;
    } cases[] = {{tkx::platform::PlainBox, QMessageBox::NoIcon},
                 {tkx::platform::StopIcon, QMessageBox::Critical}};
    tkx::qt::UseQtMessageBoxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        bool seen = false;
        // Runs inside the box that ShowMessageBox opens below, and has to end with the click that
        // lets that call return. A failed ASSERT in here leaves only the lambda, not the test.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), "A caption");
            EXPECT_EQ(box->text(), "A text");
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            // Wide enough for the caption in bold beside a title bar's buttons.
            QFont bold = box->font();
            bold.setBold(true);
            EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance("A caption") + 100);
            box->button(QMessageBox::Ok)->click();
        });
        // Returns once the queued check has pressed OK, so seen is settled on the next line.
        tkx::platform::ShowMessageBox("A text", "A caption", c.flags);
        EXPECT_TRUE(seen);
    }
    tkx::platform::SetMessageBoxHandler({});
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the QApplication is made, so this has to come first. A platform
    // set from outside is kept, which lets the tests run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before GoogleTest reads the arguments: Qt takes its own out of argc and argv and leaves
    // the rest. It has to live until the last test is through.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
