#include "MainUnit.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

#include "config/Config.h"
#include "config/Mechs.h"
#include "config/Texts.h"
#include "platform/Application.h"
#include "platform/ErrorReport.h"
#include "ui_MainUnit.h"

namespace {

// Where the window goes and how large it is, frame included.
constexpr QPoint FormPosition(518, 406);
constexpr QSize FormOuterSize(268, 89);

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    Ui::TMainForm form;
    form.setupUi(this);
    Panel = form.Panel;
    MechList = form.MechList;
    OK = form.OK;
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/TKX.xpm")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    move(FormPosition);

    for (const tkx::MechEntry& mech : tkx::Mechs) {
        MechList->addItem(QString::fromLatin1(mech.Name.data(), std::ssize(mech.Name)));
    }
    MechList->setCurrentIndex(0);
    // A typed prefix picks the first row, in list order, that begins with it, and completes it.
    MechList->completer()->setCompletionMode(QCompleter::InlineCompletion);
    MechList->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    MechList->completer()->setModelSorting(QCompleter::UnsortedModel);
    MechList->setFocus();
    // As on entering the list with Tab: the first key typed replaces the text.
    MechList->lineEdit()->selectAll();

    connect(OK, &QPushButton::clicked, this,
            [this] { platform::Dispatch([this] { OKClick(); }, QCoreApplication::exit); });

    platform::RunDuringCreation([this] { Start(); });
    OK->setEnabled(tkx::ConfigLoaded);
}

int TMainForm::MechListPosition() const {
    return tkx::FindMechByName(MechList->currentText().toStdString());
}

void TMainForm::Start() {
    tkx::ReadConfig();
}

void TMainForm::OKClick() {
    tkx::MechType = MechListPosition();
    tkx::MakeMechName();
    // Saved all the same: the warning is shown, and then the confirmation.
    if (const std::string warning = tkx::WriteConfig(); !warning.empty()) {
        platform::ReportError(warning);
    }
    platform::ShowMessageBox(tkx::PatchedText, tkx::PatchedCaption, platform::PlainBox);
    platform::EndAtOnce();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The frame's size is known only once the window manager has framed the window; then the
    // window is made as large as the form asks for, frame included.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (!fitted_ && !frame.isEmpty()) {
        fitted_ = true;
        resize(FormOuterSize - frame);
    }
}
