#include "app/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace {

// The active window, or else the main window: a box without an owner would keep the program
// running after the main window closed.
QWidget *Owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !qobject_cast<QDialog *>(widget))
            return widget;
    }
    return nullptr;
}

QString Caption()
{
    return QApplication::applicationDisplayName();
}

bool IsUserInput(const QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// While a box is open, the windows that were on the screen before it take no input: a click on
// one brings the box to the front. The window system is not told that the box is modal, since
// it would then hold back the window manager's close of the main window as well; the main
// window's close closes its boxes.
class TBoxModality : public QObject {
public:
    explicit TBoxModality(QDialog &Box) : FBox(&Box)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != &Box && window->isVisible())
                FHeld.append(window);
        }
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (!Watched->isWidgetType() || !IsUserInput(Event))
            return false;
        const QWidget *window = static_cast<QWidget *>(Watched)->window();
        if (std::find(FHeld.begin(), FHeld.end(), window) == FHeld.end())
            return false;
        if (Event->type() == QEvent::MouseButtonPress && FBox) {
            FBox->raise();
            FBox->activateWindow();
        }
        return true;
    }

private:
    QPointer<QDialog> FBox;
    QList<QPointer<QWidget>> FHeld;
};

// Shows the box and waits until it is answered or closed. A message box makes itself modal:
// here it is not.
void Ask(QDialog &Box)
{
    Box.setWindowModality(Qt::NonModal);
    const TBoxModality modality(Box);
    QEventLoop answered;
    QObject::connect(&Box, &QDialog::finished, &answered, &QEventLoop::quit);
    Box.show();
    answered.exec(QEventLoop::DialogExec);
}

QMessageBox::StandardButton Answer(QMessageBox::Icon Icon, const QString &Text, QMessageBox::StandardButtons Buttons,
                                   QMessageBox::StandardButton Default)
{
    QMessageBox box(Icon, Caption(), Text, Buttons, Owner());
    box.setDefaultButton(Default);
    Ask(box);
    return box.standardButton(box.clickedButton());
}

}

bool TMessageDialogs::Confirm(const QString &Text)
{
    return Answer(QMessageBox::Question, Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

int TMessageDialogs::Choose(const QString &Text, const QStringList &Answers)
{
    QMessageBox box(QMessageBox::Question, Caption(), Text, QMessageBox::NoButton, Owner());
    QList<QAbstractButton *> buttons;
    for (const QString &answer : Answers)
        buttons.append(box.addButton(answer, QMessageBox::ActionRole));
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.last()));
    box.setEscapeButton(buttons.last());
    Ask(box);
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return static_cast<int>(chosen < 0 ? Answers.size() - 1 : chosen);
}

void TMessageDialogs::Information(const QString &Text)
{
    Answer(QMessageBox::Information, Text, QMessageBox::Ok, QMessageBox::Ok);
}

void TMessageDialogs::Warning(const QString &Text)
{
    Answer(QMessageBox::Warning, Text, QMessageBox::Ok, QMessageBox::Ok);
}

void TMessageDialogs::Error(const QString &Text)
{
    Answer(QMessageBox::Critical, Text, QMessageBox::Ok, QMessageBox::Ok);
}

QString TMessageDialogs::SaveFile(const QString &Folder, const QString &Filter, const QString &FileName)
{
    QFileDialog dialog(Owner(), QString(), QDir(Folder).filePath(FileName), Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    Ask(dialog);
    return dialog.result() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
