#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QSet>

namespace tkx::qt {
namespace {

QSet<const QObject*> frames;
QSet<const QObject*> lists;

class NamedList : public QAccessibleWidget {
  public:
    explicit NamedList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    [[nodiscard]] QComboBox* List() const { return static_cast<QComboBox*>(widget()); }

    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return List()->currentText();
        return QAccessibleWidget::text(t);
    }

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
        state.expanded = List()->view()->isVisible();
        state.editable = List()->isEditable();
        return state;
    }

    [[nodiscard]] QStringList actionNames() const override {
        return {showMenuAction(), pressAction()};
    }

    void doAction(const QString& action) override {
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
    const QDBusConnection bus(QStringLiteral("a11y"));  // the bridge's connection, where it is up
    if (!bus.isConnected()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
    if (iface == nullptr) return;
    static const QMetaType registered = qDBusRegisterMetaType<BusObject>();
    (void)registered;
    const QString path =
        QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface));
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    const BusObject self{bus.baseService(), QDBusObjectPath(path)};
    const BusObject root{bus.baseService(),
                         QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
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
                layout->invalidate();
                layout->activate();
            }
            TellExpanded(list_, true);
        }
        return false;
    }

  private:
    QComboBox& list_;
    QAbstractItemView& view_;
};

QAccessibleInterface* Present(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (frames.contains(object)) return new QAccessibleWidget(widget, QAccessible::Window);
    if (lists.contains(object)) return new NamedList(static_cast<QComboBox*>(widget));
    return nullptr;
}

void Register(QSet<const QObject*>& set, QObject& object) {
    static const bool installed = [] {
        QAccessible::installFactory(Present);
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

const QObject* quiet = nullptr;
QAccessible::UpdateHandler previousUpdate = nullptr;

}  // namespace

QuietText::QuietText(const QObject& object) {
    quiet = &object;
    previousUpdate = QAccessible::installUpdateHandler(Filter);
}

QuietText::~QuietText() {
    QAccessible::installUpdateHandler(previousUpdate);
    quiet = nullptr;
}

void QuietText::Filter(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (event->object() == quiet &&
        (type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
         type == QAccessible::TextUpdated)) {
        return;
    }
    // Anything else goes the way it would have gone: Qt's own way where no handler was there.
    QAccessible::installUpdateHandler(previousUpdate);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Filter);
}

void PresentAsFrame(QWidget& window) {
    Register(frames, window);
}

void PresentAsNamedList(QComboBox& list) {
    Register(lists, list);
    new RoomOnlyWhenOpen(list);  // owned by the view
}

}  // namespace tkx::qt
