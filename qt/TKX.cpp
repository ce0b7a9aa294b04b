// TKX: start-up. Creates the selector window and runs the message loop; every way out ends
// with exit status 0.

#include <QApplication>

#include "MainUnit.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "platform/qt/QtApplication.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    platform::SetApplicationTitle(platform::ApplicationTitleFor(
        QCoreApplication::applicationFilePath().toUtf8().toStdString()));
    platform::UseQtMessageBoxes();
    try {
        TMainForm MainForm;
        MainForm.show();
        return QApplication::exec();
    } catch (const platform::EndOfProgram& end) {
        return end.status;
    }
}
