/*
 * Builds the benchmarks' window against the heater model: options that load the model's library
 * and answer every dialog at once, then a show that waits for exposure and lets the archive's
 * answers arrive; ShowConnected ends in SettleArchive.
 */
#include "BenchWindow.h"

#include "heatersim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWindow>

namespace {

// Answers for an absent user: every confirmation declined, the last choice taken (-1 for an empty
// list), messages dropped, no file chosen.
class TSilentDialogs : public TDialogs {
public:
    bool Confirm(const QString &) override { return false; }
    int Choose(const QString &, const QStringList &Answers) override { return static_cast<int>(Answers.size()) - 1; }
    void Information(const QString &) override {}
    void Warning(const QString &) override {}
    void Error(const QString &) override {}
    QString SaveFile(const QString &, const QString &, const QString &) override { return QString(); }
};

}

TStartupOptions BenchWindowOptions(const QString &DataDirectory, int RefreshIntervalMs)
{
    TStartupOptions options;
    options.Arguments = {QStringLiteral("mondrel")};
    options.HidLibraryFile = QStringLiteral(HEATERSIM_FILE);
    options.DataDirectory = DataDirectory;
    options.Dialogs = std::make_shared<TSilentDialogs>();
    options.Now = [] { return QDateTime::currentDateTime(); };
    options.LanguageId = QStringLiteral("en");
    options.RefreshIntervalMs = RefreshIntervalMs;
    return options;
}

std::unique_ptr<TFormMain> BenchWindow(const QString &DataDirectory, int RefreshIntervalMs)
{
    auto window = std::make_unique<TFormMain>(BenchWindowOptions(DataDirectory, RefreshIntervalMs));
    ShowConnected(*window);
    return window;
}

void ShowConnected(TFormMain &Window)
{
    Window.show();
    const QDeadlineTimer deadline(5000);
    // Waits at most five seconds for exposure, after which the window goes on even if unexposed.
    while (!Window.windowHandle()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    SettleArchive(Window);
}

void SettleArchive(TFormMain &Window)
{
    // Repeats until the window stops taking archived samples: each pass waits for the thread, then
    // delivers its posted answers.
    do {
        Window.WaitForArchive();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    } while (Window.TakingArchivedSamples());
}
