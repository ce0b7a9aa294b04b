#include "MainUnit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Accessibility.h"
#include "Application.h"
#include "Config.h"
#include "ErrorReport.h"
#include "Fonts.h"
#include "FormDescription.h"
#include "Mechs.h"
#include "MessageBoxes.h"
#include "Placement.h"
#include "SaveChoice.h"
#include "TKX.xpm"
#include "Texts.h"
#include "ui_MainUnit.h"

namespace tkx::qt {

namespace {

// Where the window goes and how large it is, frame included.
constexpr QPoint FormPosition(FORM_LEFT, FORM_TOP);
constexpr QSize FormOuterSize(FORM_WIDTH, FORM_HEIGHT);

// A narrower face of the same metrics, for a field too small for the longest name.
const QString NarrowFace = QStringLiteral("Liberation Sans Narrow");

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), std::ssize(text));
}

QString NameOf(const config::MechEntry& mech) {
    return Latin1(mech.Name);
}

int LongestName(const QFontMetrics& metrics) {
    int longest = 0;
    for (const config::MechEntry& mech : config::Mechs) {
        longest = std::max(longest, metrics.horizontalAdvance(NameOf(mech)));
    }
    return longest;
}

// Whether some name is wider than room: the names with the most letters are measured first, as
// one of them is the likeliest to be too wide, and measuring a name costs a shaping of its text.
bool SomeNameWiderThan(const QFontMetrics& metrics, int room) {
    std::vector<QString> names;
    for (const config::MechEntry& mech : config::Mechs) names.push_back(NameOf(mech));
    std::ranges::stable_sort(names, std::greater{}, &QString::size);
    return std::ranges::any_of(
        names, [&](const QString& name) { return metrics.horizontalAdvance(name) > room; });
}

// The room for text in the list's field.
int FieldRoom(const QComboBox& list) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = true;
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &list);
    return field.width() - 4;  // the line edit's own margins
}

struct ListFace {
    QFont font;
    int longest = -1;  // the longest name in it, where measured
};

// The face found for the one the list asks for; where some name does not fit the field in it, a
// narrower face of the same metrics, if installed and if every name fits in it.
ListFace ListFaceFor(const QComboBox& list) {
    const QFont asked = LocalFont(list.font());
    const int room = FieldRoom(list);
    if (!SomeNameWiderThan(QFontMetrics(asked), room)) return {asked};
    QFont narrow = asked;
    narrow.setFamilies({NarrowFace});
    if (QFontInfo(narrow).family() != NarrowFace) return {asked};
    const int longest = LongestName(QFontMetrics(narrow));
    if (longest > room) return {asked};
    return {narrow, longest};
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    UseSubstituteFonts();
    Ui::TMainForm form;
    form.setupUi(this);
    setWindowTitle(Latin1(tkx::config::FormCaption));
    Panel = form.Panel;
    MechList = form.MechList;
    // The form's row height, which the style's rows for this font fall a pixel short of.
    form.MechList->SetRowHeight(MECHLIST_ITEM_HEIGHT);
    OK = form.OK;
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Qt's own XPM reader, from the array: a file would be read through the image plugins.
    setWindowIcon(QIcon(QPixmap(TKX_xpm)));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    asked_.append(size());
    placed_ = PlaceOnScreen(FormPosition, FormOuterSize);
    move(placed_);

    // The faces are found before the field exists (it is made editable only then), so that its
    // text is laid out once, in the face it is drawn in.
    OK->setFont(LocalFont(OK->font()));
    const ListFace face = ListFaceFor(*MechList);
    MechList->setFont(face.font);  // before the rows, which would be laid out again
    for (const config::MechEntry& mech : config::Mechs) MechList->addItem(NameOf(mech));
    MechList->setCurrentIndex(0);
    MechList->setEditable(true);
    // The open list is as wide as its longest name.
    QAbstractItemView* view = MechList->view();
    const int longest = face.longest >= 0 && view->font() == face.font
                            ? face.longest
                            : LongestName(view->fontMetrics());
    constexpr int RowMargins = 8;  // a menu-style row's text margins, both sides
    view->setMinimumWidth(longest + 2 * view->frameWidth() +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view) +
                          2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) +
                          RowMargins);

    // Typing completes from the catalogue's own rule; Qt's completer is not used.
    MechList->setCompleter(nullptr);
    QLineEdit* edit = MechList->lineEdit();
    // Keys reach the list itself (its field's focus goes to it), which hands them on to the field.
    MechList->installEventFilter(this);
    // The open list's popup, which any way of closing the list hides.
    view->parentWidget()->installEventFilter(this);
    // A row chosen from the open list sets the text after the popup is hidden.
    connect(MechList, &QComboBox::activated, this, &TMainForm::ListClosed);
    OK->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, [this] {
        // A key's changes are followed once the key is through (see eventFilter); others, such
        // as a paste with the mouse or a screen reader's text, once their change is made.
        if (!inKey_) QMetaObject::invokeMethod(this, &TMainForm::FollowText, Qt::QueuedConnection);
    });
    // Once the choice is made, the field shows the list's own spelling of it.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        const int row = MechList->currentIndex();
        if (row >= 0 && MechList->lineEdit()->text() != MechList->itemText(row)) {
            MechList->lineEdit()->setText(MechList->itemText(row));
        }
    });
    // The list and its own parts, which a screen reader reaches through it.
    MechList->setAccessibleName(Latin1(config::MechListName));
    MechList->setAccessibleDescription(Latin1(config::MechListDescription));
    edit->setAccessibleName(MechList->accessibleName());
    edit->setAccessibleDescription(Latin1(config::MechFieldDescription));
    view->setAccessibleName(Latin1(config::MechRowsName));
    view->setAccessibleDescription(Latin1(config::MechRowsDescription));
    Panel->setAccessibleName(Latin1(config::PanelName));
    Panel->setAccessibleDescription(Latin1(config::PanelDescription));
    OK->setAccessibleDescription(Latin1(config::OKDescription));
    PresentAsFrame(*this);
    PresentAsNamedList(*MechList);
    MechList->setFocus();
    // As on entering the list with Tab: the first key typed replaces the text.
    edit->selectAll();

    connect(OK, &QPushButton::clicked, this,
            [this] { platform::Dispatch([this] { OKClick(); }, QCoreApplication::exit); });

    // A failed load is told in a box of this window, over where it will stand; the missing file's
    // box, which ends the program before the window, belongs to none.
    platform::RunDuringCreation([this] {
        try {
            Start();
        } catch (const std::exception&) {
            SetBoxOwner(*this);
            throw;
        }
    });
    SetBoxOwner(*this);
}

// The controls outlive this part of the window and still signal while it goes (the field loses
// the focus as the window is hidden): nothing of theirs may reach it any more.
TMainForm::~TMainForm() {
    MechList->removeEventFilter(this);
    MechList->view()->parentWidget()->removeEventFilter(this);
    OK->removeEventFilter(this);
    MechList->disconnect(this);
    MechList->lineEdit()->disconnect(this);
}

int TMainForm::MechListPosition() const {
    return MechList->currentIndex();
}

void TMainForm::Start() {
    config::ReadConfig();
}

void TMainForm::OKClick() {
    config::SaveChoice(MechListPosition());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == MechList->view()->parentWidget()) ListClosed();
    if (event->type() == QEvent::Wheel && watched == MechList) {
        // A notch over the field is an arrow, as in Windows' own drop-down; with Shift or Ctrl,
        // nothing.
        const auto& wheel = static_cast<const QWheelEvent&>(*event);
        const int notch = wheel.angleDelta().y();
        if (!(wheel.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && notch != 0 &&
            !MechList->view()->isVisible()) {
            Step(config::StepMech(MechList->currentIndex(), notch < 0 ? 1 : -1));
        }
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;

    if (watched == OK) {
        // Enter presses the focused button, as Space does; it is still no default button.
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            OK->click();
            return true;
        }
        return false;
    }

    if (watched != MechList) return QWidget::eventFilter(watched, event);
    QLineEdit* edit = MechList->lineEdit();
    const bool page = key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp;
    if (plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || page)) {
        const int forward = key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown ? 1 : -1;
        Step(page ? config::PageMech(MechList->currentIndex(), forward)
                  : config::StepMech(MechList->currentIndex(), forward));
        return true;
    }
    // Alt with a letter is a window's shortcut, never text: Qt's field would type the letter.
    if ((key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) == Qt::AltModifier &&
        !key->text().isEmpty() && key->text().front().isPrint()) {
        return true;
    }
    // The key goes to the list here, so that completing and following come after its change.
    const QString before = edit->text();
    const bool typed = !key->text().isEmpty() && key->text().front().isPrint() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    std::optional<TypedText> told;
    if (typed) told.emplace(*edit);
    {
        const QScopedValueRollback inKey(inKey_, true);
        static_cast<QObject*>(MechList)->event(event);
    }
    if (typed && edit->text() != before && !edit->hasSelectedText() &&
        edit->cursorPosition() == edit->text().size()) {
        Complete(static_cast<int>(edit->text().size()));
    }
    FollowText();
    return true;
}

// An arrow's or the wheel's row, its whole name selected so that typing replaces it.
void TMainForm::Step(int row) {
    if (row == config::NoMech) return;
    QLineEdit* edit = MechList->lineEdit();
    const ReplacedText replaced(*edit);
    MechList->setCurrentIndex(row);
    edit->selectAll();
}

void TMainForm::Complete(int typedLength) {
    QLineEdit* edit = MechList->lineEdit();
    const QString typed = edit->text();
    const int row = config::CompleteMech(typed.toStdString());
    if (row == config::NoMech) return;
    const QString completed = typed + MechList->itemText(row).mid(typedLength);
    const QScopedValueRollback inKey(inKey_, true);
    edit->setText(completed);
    // The completed part selected, with the cursor at the end: the next key replaces it.
    edit->setSelection(static_cast<int>(completed.size()),
                       typedLength - static_cast<int>(completed.size()));
}

// However the open list was closed, the field shows the chosen row in the list's spelling (or,
// with none, the text as it was), all of it selected, so that typing replaces it.
void TMainForm::ListClosed() {
    QLineEdit* edit = MechList->lineEdit();
    const int row = MechList->currentIndex();
    const ReplacedText replaced(*edit);
    if (row >= 0 && edit->text() != MechList->itemText(row)) {
        const QScopedValueRollback inKey(inKey_, true);
        edit->setText(MechList->itemText(row));
    }
    edit->selectAll();
}

void TMainForm::FollowText() {
    QLineEdit* edit = MechList->lineEdit();
    const QString text = edit->text();
    const int row = config::FindMechByName(text.toStdString());
    if (row == MechList->currentIndex()) return;
    // Setting the position also sets the text; the text and its selection stay as they were.
    const int start = edit->selectionStart();
    const int length = static_cast<int>(edit->selectedText().size());
    const int cursor = edit->cursorPosition();
    const QScopedValueRollback inKey(inKey_, true);
    {
        // The list's spelling comes and goes within this step: nothing for a screen reader.
        const QuietText quiet(*edit);
        MechList->setCurrentIndex(row);
        if (edit->text() != text) edit->setText(text);
    }
    if (length > 0 && cursor == start) {
        edit->setSelection(start + length, -length);
    } else if (length > 0) {
        edit->setSelection(start, length);
    } else {
        edit->setCursorPosition(cursor);
    }
}

// The frame's size is known only once the window manager has framed the window, and it may
// change later (another theme, a late _NET_FRAME_EXTENTS, another window manager); each time the
// window is made as large as the form asks for, frame included, until the user gives it a size
// of their own. A frame without side borders counts too.
void TMainForm::FitToFrame() {
    const QWindow* window = windowHandle();
    if (window == nullptr) return;
    const QMargins margins = window->frameMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (frame == frame_) return;
    // After no frame (0x0: not managed yet, or between two window managers), the first frame.
    const bool first = frame_.isNull();
    frame_ = frame;
    if (!frame.isNull()) framed_ = true;
    if (userSized_) return;
    asked_.append(FormOuterSize - frame);
    if (first) {
        // One request with the client's exact place: a resize would send the place as Qt last
        // knew it, and a resize then a move can be taken in the wrong order by the manager.
        setGeometry(QRect(placed_ + QPoint(margins.left(), margins.top()), FormOuterSize - frame));
    } else {
        resize(FormOuterSize - frame);  // the place is the user's by now
    }
}

bool TMainForm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // X11's PropertyNotify (28, a new _NET_FRAME_EXTENTS among others) and ReparentNotify (21,
    // another window manager's frame) can change the frame without moving the window. Qt takes
    // the event in after this, so the frame is looked at once it has.
    // ConfigureNotify (22) tells the size the window has: one the window manager kept instead of
    // the fit's (a tiling one does) is the size Qt already had, so Qt tells the form nothing, and
    // the form would stay drawn, and its boxes placed, at the size it asked for.
    if (eventType == "xcb_generic_event_t") {
        const unsigned type = *static_cast<const unsigned char*>(message) & 0x7fU;
        if (type == 28 || type == 21) {
            QMetaObject::invokeMethod(this, &TMainForm::FitToFrame, Qt::QueuedConnection);
        } else if (type == 22) {
            QMetaObject::invokeMethod(this, &TMainForm::TakeWindowSize, Qt::QueuedConnection);
        } else if (type == 19) {
            // MapNotify: shown. Without a window manager nothing hands the window the keyboard,
            // and X leaves it to whatever lies under the pointer; Qt gives the focus itself only
            // to a window it knows to be mapped, which it does once it has taken this in.
            QMetaObject::invokeMethod(this, &QWidget::activateWindow, Qt::QueuedConnection);
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

// The form takes the size its window has, without asking the window manager for it again.
void TMainForm::TakeWindowSize() {
    QWindow* window = windowHandle();
    if (window == nullptr || window->size() == size()) return;
    QResizeEvent resized(window->size(), size());
    QCoreApplication::sendEvent(window, &resized);
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitToFrame();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Once framed, a size that neither the form nor the fit asked for is the user's.
    if (framed_ && !asked_.contains(event->size())) userSized_ = true;
    FitToFrame();
}

}  // namespace tkx::qt
