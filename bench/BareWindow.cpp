// The toolkit's floor: a plain Qt window with the same three controls as TKX's, and nothing
// else: no form description, no file, no icon.

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(518, 406, 268, 89);
    auto* panel = new QFrame(&window);
    panel->setGeometry(10, 8, 241, 41);
    auto* list = new QComboBox(panel);
    list->setGeometry(11, 10, 109, 24);
    list->setEditable(true);
    for (int i = 1; i <= 24; ++i) list->addItem(QStringLiteral("Entry %1").arg(i));
    auto* button = new QPushButton(QStringLiteral("Select"), panel);
    button->setGeometry(131, 10, 97, 25);
    window.show();
    return QApplication::exec();
}
