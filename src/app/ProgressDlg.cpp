/*
 * Builds a fixed-size, always-on-top dialog, centred on its owner, with a label, a progress bar
 * from 0 to 100 and a cancel button. The button, Escape and the title bar's close all end in
 * btnCancelClick, which only sets Cancelled and leaves the dialog open.
 */
#include "app/ProgressDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QSize ClientSize(553, 119);

}

TdlgProgress::TdlgProgress(QWidget *Owner) : QDialog(Owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setFixedSize(ClientSize);
    Label1 = new QLabel(this);
    Label1->setGeometry(16, 16, 513, 17);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(16, 56, 521, 20);
    ProgressBar1->setRange(0, 100);
    btnCancel = new QPushButton(QStringLiteral("sbtnCancel"), this);
    btnCancel->setGeometry(464, 88, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    if (Owner) {
        setFont(Owner->font());
        move(Owner->geometry().center() - rect().center());
    }
}

void TdlgProgress::btnCancelClick()
{
    // Only a flag: the exchange has to read Cancelled itself, and nothing here hides or closes the
    // dialog.
    Cancelled = true;
}

void TdlgProgress::reject()
{
    // Replaces QDialog's reject, which would hide the dialog, so Escape and close only set the
    // flag.
    btnCancelClick();
}
