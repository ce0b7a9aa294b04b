#include "QtApplication.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSpacerItem>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "Application.h"
#include "ErrorReport.h"
#include "ScreenRect.h"

namespace platform {
namespace {

QString ToQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string_view noDisplayText;

[[noreturn]] void NoDisplay() {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(noDisplayText.size()), noDisplayText.data());
    std::fflush(stderr);
    // Nothing has been opened or written yet; Qt's half-made state is not worth unwinding.
    std::_Exit(1);
}

// Qt's messages while it opens the display: kept back, since a failure is told in one line of
// our own, and passed on once the display is open.
std::vector<std::pair<QtMsgType, QString>> heldMessages;
QtMessageHandler previousHandler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) NoDisplay();
    heldMessages.emplace_back(type, qFormatLogMessage(type, context, message));
}

// Without an owner a box is transient for Qt's hidden group leader, and window managers place
// it by the screen, away from the window.
QPointer<QWidget> boxOwner;

// Room the window manager takes from a caption: its buttons and icon on the same bar.
constexpr int CaptionBarRoom = 120;

void ShowQtBox(std::string_view text, std::string_view caption, unsigned flags) {
    QMessageBox box(flags == StopIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
                    ToQString(caption), ToQString(text), QMessageBox::Ok, boxOwner.data());
    box.setWindowModality(Qt::ApplicationModal);
    // Qt sizes a box by its text; a short text under a long caption would have it cut.
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const int captionWidth = QFontMetrics(captionFont).horizontalAdvance(box.windowTitle());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(captionWidth + CaptionBarRoom, 0), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
}

}  // namespace

void OpenDisplay(const std::function<void()>& create, std::string_view noDisplay) {
    noDisplayText = noDisplay;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (!x11 && !wayland) NoDisplay();
        if (!x11) qputenv("QT_QPA_PLATFORM", "wayland");
    }
    heldMessages.clear();
    previousHandler = qInstallMessageHandler(HoldMessage);
    create();
    qInstallMessageHandler(previousHandler);
    for (const auto& [type, message] : std::exchange(heldMessages, {})) {
        if (previousHandler != nullptr) {
            previousHandler(type, QMessageLogContext(), message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    }
}

void UseQtMessageBoxes() {
    SetMessageBoxHandler(ShowQtBox);
}

void SetBoxOwner(QWidget& window) {
    boxOwner = &window;
}

QFont LocalFont(const QFont& asked) {
    for (const QString& face : QFont::substitutes(asked.family())) {
        QFont font = asked;
        font.setFamilies({face});
        if (QFontInfo(font).family().compare(face, Qt::CaseInsensitive) == 0) return font;
    }
    return asked;
}

void UseSubstituteFonts() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

QPoint PlaceOnScreen(QPoint position, QSize size) {
    const QScreen* screen = QGuiApplication::screenAt(position);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return position;
    const QRect area = screen->availableGeometry();
    const ScreenRect placed =
        PlaceInArea({area.x(), area.y(), area.width(), area.height()},
                    {position.x(), position.y(), size.width(), size.height()});
    return {placed.left, placed.top};
}

}  // namespace platform
