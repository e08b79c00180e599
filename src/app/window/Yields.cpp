// The yields window, opened from the history panel or, without a heater, from the not-connected
// panel: it reads the archive on the archive's thread, after what the window stored before.

#include "app/FormMain.h"
#include "app/YieldsWindow.h"

#include <functional>

void TFormMain::btnYieldsClick()
{
    if (!FArchive) {
        FOptions.Dialogs->Information(Translate(QStringLiteral("slblNoArchive")));
        return;
    }
    // The live readings kept so far belong in the yields of today: they are stored before the
    // yields are read.
    FlushLiveSamples();
    if (!FYields) {
        FYields = new TYieldsWindow(this, std::bind_front(&TFormMain::ReadArchive, this),
                                    {FOptions.Dialogs, FOptions.Now, FOptions.Locale}, FLanguage);
        FYields->setAttribute(Qt::WA_DeleteOnClose);
    }
    FYields->Open(FArchiveKey);
}

// The answer comes back through the window's own events: the window outlives the archive's
// thread, a yields window closed in between does not.
void TFormMain::ReadArchive(QObject *Receiver, std::function<void(TArchive &)> Read, std::function<void(const QString &)> Done)
{
    const QPointer<QObject> receiver(Receiver);
    const auto answer = [this, receiver, Done](const QString &Failure) {
        QMetaObject::invokeMethod(
            this,
            [receiver, Done, Failure] {
                if (receiver)
                    Done(Failure);
            },
            Qt::QueuedConnection);
    };
    FArchive->Read(
        [Read = std::move(Read), answer](TArchive &Archive) {
            Read(Archive);
            answer(QString());
        },
        answer);
}
