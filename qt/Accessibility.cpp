#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QLineEdit>
#include <QSet>
#include <algorithm>

namespace tkx::qt {
namespace {

// Objects to present as windows, and below as named lists. The pointers serve as keys, and
// Register takes each out again when its object is destroyed.
QSet<const QObject*> frames;
QSet<const QObject*> lists;

class NamedList : public QAccessibleWidget {
  public:
    explicit NamedList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    [[nodiscard]] QComboBox* List() const { return static_cast<QComboBox*>(widget()); }

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        // The current entry is reported as the value; other texts, the name among them, come from
        // the plain widget interface.
        if (t == QAccessible::Value) return List()->currentText();
        return QAccessibleWidget::text(t);
    }

    // Child 0 is the popup's view and child 1 the line edit, which an uneditable list lacks. child
    // and indexOfChild must keep to the same numbering.
    [[nodiscard]] int childCount() const override { return List()->lineEdit() ? 2 : 1; }

    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(List()->view());
        if (index == 1 && List()->lineEdit()) {
            return QAccessible::queryAccessibleInterface(List()->lineEdit());
        }
        return nullptr;
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        if (child->object() == List()->view()) return 0;
        if (List()->lineEdit() && child->object() == List()->lineEdit()) return 1;
        return -1;
    }

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // Read from the view itself, so it holds however the popup was opened or closed; doAction
        // decides by the same test.
        state.expanded = List()->view()->isVisible();
        state.editable = List()->isEditable();
        return state;
    }

    [[nodiscard]] QStringList actionNames() const override {
        return {showMenuAction(), pressAction()};
    }

    void doAction(const QString& action) override {
        // Both actions toggle the popup; an unknown one is ignored.
        if (action != showMenuAction() && action != pressAction()) return;
        if (List()->view()->isVisible()) {
            List()->hidePopup();
        } else {
            List()->showPopup();
        }
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) {
            return {QStringLiteral("Alt+Down")};
        }
        return {};
    }
};

// An object on the accessibility bus, as AT-SPI's events name them.
struct BusObject {
    QString service;
    QDBusObjectPath path;
};

// Written as a D-Bus structure of string and object path, (so). The reading operator must take the
// fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const BusObject& object) {
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BusObject& object) {
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace tkx::qt

Q_DECLARE_METATYPE(tkx::qt::BusObject)

namespace tkx::qt {
namespace {

// Qt's bridge to AT-SPI sends no event for the expanded state; screen readers then keep telling
// the list as closed. The event goes out on Qt's own connection to the accessibility bus, under
// the path the bridge gives the list.
void TellExpanded(QComboBox& list, bool expanded) {
    if (!QAccessible::isActive()) return;
    // Looks up an existing connection by name and opens none; without the bridge it is simply not
    // connected.
    const QDBusConnection bus(QStringLiteral("a11y"));  // the bridge's connection, where it is up
    if (!bus.isConnected()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
    if (iface == nullptr) return;
    // QtDBus cannot marshal a BusObject until its operators are registered; the static does that
    // once, on the first event sent.
    static const QMetaType registered = qDBusRegisterMetaType<BusObject>();
    (void)registered;
    const QString path =
        QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface));
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    const BusObject self{bus.baseService(), QDBusObjectPath(path)};
    const BusObject root{bus.baseService(),
                         QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // The order is fixed by AT-SPI: state name, new value, an unused number, a variant, and a bus
    // object. Opening sends "expanded", 1, 0. self is wrapped in a QDBusVariant to travel as a
    // variant, while root goes as a bare structure.
    signal << QStringLiteral("expanded") << (expanded ? 1 : 0) << 0
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(self)))
           << QVariant::fromValue(root);
    bus.send(signal);
}

// The closed list itself is given no room, so that it reports no place of its own (its rows have
// none either, see ComboBox); it gets its room back on opening.
class RoomOnlyWhenOpen : public QObject {
  public:
    explicit RoomOnlyWhenOpen(QComboBox& list)
        : QObject(list.view()), list_(list), view_(*list.view()) {
        // The filter sits on the view's parent, the popup's container, whose Show and Hide mark
        // opening and closing. The popup starts closed, so the view loses its room right away.
        view_.parentWidget()->installEventFilter(this);
        view_.setGeometry(QRect());
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            view_.setGeometry(QRect());
            TellExpanded(list_, false);
        } else if (event->type() == QEvent::Show) {
            if (QLayout* layout = view_.parentWidget()->layout()) {
                // The layout still counts its old result as valid and would leave the view empty;
                // invalidating it first makes activate place the view again, before the opening is
                // announced.
                layout->invalidate();
                layout->activate();
            }
            TellExpanded(list_, true);
        }
        // The events are only observed; the container still has to handle them.
        return false;
    }

  private:
    QComboBox& list_;
    QAbstractItemView& view_;
};

const QObject* quiet = nullptr;
const QObject* unmoved = nullptr;               // the field of the ReplacedText in scope
const QObject* typing = nullptr;                // the field of the TypedText in scope
bool typed = false;                             // its text was changed meanwhile
QAccessible::UpdateHandler qtUpdate = nullptr;  // Qt's own, or the one before ours

// The list's view of one of the lists presented, or nullptr.
const QAbstractItemView* ListView(const QObject* object) {
    for (const QObject* list : lists) {
        const QAbstractItemView* view = static_cast<const QComboBox*>(list)->view();
        if (view == object) return view;
    }
    return nullptr;
}

// Whether object is a part of a list's view that its accessible table does not count among
// its rows (the viewport, the scroll bars' frames): asked where they are, the table warns.
bool UncountedPart(const QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return false;
    for (const QObject* list : lists) {
        const QAbstractItemView* view = static_cast<const QComboBox*>(list)->view();
        if (object != view && view->isAncestorOf(static_cast<const QWidget*>(object))) return true;
    }
    return false;
}

bool FieldOfOpenList(const QObject* object) {
    for (const QObject* list : lists) {
        const auto* combo = static_cast<const QComboBox*>(list);
        if (combo->lineEdit() != nullptr && combo->lineEdit() == object) {
            return combo->view()->isVisible();
        }
    }
    return false;
}

QHash<const QObject*, bool> toldActive;  // the frames' activation as last told
struct Told {
    const QObject* object = nullptr;
    int child = -1;
} toldFocus;

void Mend(QAccessibleEvent* event);

void Pass(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) toldFocus = {event->object(), event->child()};
    QAccessible::installUpdateHandler(qtUpdate);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Mend);
}

// What Qt's bridge would tell untruly is mended or left out here.
void Mend(QAccessibleEvent* event) {
    const QObject* object = event->object();
    const QAccessible::Event type = event->type();
    const bool textChange = type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
                            type == QAccessible::TextUpdated;
    if (object != nullptr && object == typing &&
        (textChange || type == QAccessible::TextCaretMoved ||
         type == QAccessible::TextSelectionChanged)) {
        typed = typed || textChange;
        return;
    }
    if (object != nullptr && object == quiet &&
        (type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
         type == QAccessible::TextUpdated)) {
        return;
    }
    if (object != nullptr && object == unmoved &&
        (type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged)) {
        return;
    }
    // Qt sets the field's text again to what it is as a row is chosen: a screen reader would
    // hear the selected text deleted and the name again.
    if (type == QAccessible::TextUpdated) {
        const auto* update = static_cast<const QAccessibleTextUpdateEvent*>(event);
        if (update->textRemoved() == update->textInserted()) return;
    }
    if (UncountedPart(object)) return;
    // While the list is open, the focus is in it: the field's selection, which Qt takes away
    // meanwhile and the list gives back on closing, is nothing to hear.
    if ((type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged) &&
        FieldOfOpenList(object)) {
        return;
    }
    // Qt tells a window's activation each time the keyboard goes to one of its popups (the open
    // list) and back, though the window stays active; a screen reader hears the window come to
    // the front again.
    if (type == QAccessible::StateChanged && frames.contains(object)) {
        const QAccessible::State changed =
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (changed.active) {
            const QAccessibleInterface* iface = event->accessibleInterface();
            const bool active = iface != nullptr && iface->state().active;
            QAccessible::State activeOnly;
            activeOnly.active = true;
            // The activation may have been told another way (Qt's window events) before.
            const bool again = active && (QApplication::activePopupWidget() != nullptr ||
                                          toldActive.value(object, false));
            toldActive.insert(object, active);
            if (again && changed == activeOnly) return;
        }
    }
    if (const QAbstractItemView* view = ListView(object)) {
        // The closed list's rows are hidden, and Qt tells their selection as the list's own,
        // unselected: the field's text tells the choice.
        if ((type == QAccessible::Selection || type == QAccessible::SelectionAdd ||
             type == QAccessible::SelectionRemove) &&
            !view->isVisible()) {
            return;
        }
        // The open list's focus is its highlighted row.
        if (type == QAccessible::Focus && event->child() < 0 && view->currentIndex().isValid()) {
            const int row = view->currentIndex().row();
            if (toldFocus.object == object && toldFocus.child == row) return;
            QAccessibleEvent focus(const_cast<QAbstractItemView*>(view), QAccessible::Focus);
            focus.setChild(row);
            Pass(&focus);
            return;
        }
    }
    Pass(event);
}

// Null hands the object back to Qt, which goes on to its other factories and its own interfaces.
// The cast to QComboBox holds because PresentAsNamedList alone fills lists.
QAccessibleInterface* Present(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (frames.contains(object)) return new QAccessibleWidget(widget, QAccessible::Window);
    if (lists.contains(object)) return new NamedList(static_cast<QComboBox*>(widget));
    return nullptr;
}

// The field's selection, or its caret where nothing is selected.
void TellSelection(QLineEdit& field) {
    if (field.hasSelectedText()) {
        QAccessibleTextSelectionEvent selection(&field, field.selectionStart(),
                                                field.selectionEnd());
        selection.setCursorPosition(field.cursorPosition());
        QAccessible::updateAccessibility(&selection);
    } else {
        QAccessibleTextCursorEvent cursor(&field, field.cursorPosition());
        QAccessible::updateAccessibility(&cursor);
    }
}

void Register(QSet<const QObject*>& set, QObject& object) {
    static const bool installed = [] {
        QAccessible::installFactory(Present);
        qtUpdate = QAccessible::installUpdateHandler(Mend);
        return true;
    }();
    (void)installed;
    // An interface Qt made before (setting a name makes one) would be kept instead of ours.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&object)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    set.insert(&object);
    QObject::connect(&object, &QObject::destroyed, [&set](QObject* gone) { set.remove(gone); });
}

}  // namespace

QuietText::QuietText(const QObject& object) : outer_(quiet) {
    quiet = &object;
}

QuietText::~QuietText() {
    quiet = outer_;
}

ReplacedText::ReplacedText(QLineEdit& field) : field_(field), outer_(unmoved) {
    unmoved = &field;
}

ReplacedText::~ReplacedText() {
    unmoved = outer_;
    if (unmoved == &field_ || !QAccessible::isActive()) return;
    TellSelection(field_);
}

TypedText::TypedText(QLineEdit& field)
    : field_(field),
      before_(field.text()),
      from_(field.hasSelectedText() ? field.selectionStart() : field.cursorPosition()),
      outerChanged_(typed),
      outer_(typing) {
    typing = &field;
    typed = false;
}

TypedText::~TypedText() {
    const bool changed = typed;
    typing = outer_;
    typed = outerChanged_ || changed;
    if (typing == &field_ || !QAccessible::isActive()) return;
    if (changed) {
        const QString after = field_.text();
        const auto common = std::ranges::mismatch(before_, after).in1 - before_.begin();
        const int from = std::min(from_, static_cast<int>(common));
        QAccessibleTextUpdateEvent update(&field_, from, before_.mid(from), after.mid(from));
        // Past the mending: the text from the key on may be the same letters again.
        Pass(&update);
    }
    TellSelection(field_);
}

void PresentAsFrame(QWidget& window) {
    Register(frames, window);
}

void PresentAsNamedList(QComboBox& list) {
    Register(lists, list);
    new RoomOnlyWhenOpen(list);  // owned by the view
}

}  // namespace tkx::qt
