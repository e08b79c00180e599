// Downloading the history stored in the heater.

#include "app/FormMain.h"
#include "app/ProgressDlg.h"
#include "core/IntegerText.h"
#include "exchange/HeaterExchange.h"
#include "protocol/Commands.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Asked for by "load more", which goes on from where the last read-out stopped instead of starting
// again.
constexpr int LoadMoreBlocks = 500;
// Block count used when the data field's text is not a number.
constexpr int GetDataBlocks = 100;

}

// Everything that needs the heater held happens in the inner block. Its scope guard runs when that
// block is left, whether normally or by an exception, and redraws the chart, closes the log batch
// and the device, drops the dialog and resumes polling. Only after that are the warning and the
// waiting boxes shown.
void TFormMain::GetHistoryData(int RequestCount, bool Restart)
{
    {
        const auto hold = HoldHeater();
        // Polling would talk to the heater in the middle of the transfer; ResumePolling in the
        // clean-up starts it again.
        timRefreshCurrentData->stop();
        std::unique_ptr<TdlgProgress> dialog = CreateProgressDialog();
        BeginLogBatch();
        const auto cleanUp = qScopeGuard([&] {
            UpdateHistoryChart();
            EndLogBatch();
            FHid->Close();
            dialog.reset();
            ResumePolling();
        });
        try {
            DownloadHistory(*dialog, RequestCount, Restart);
        } catch (const std::exception &Error) {
            LogError(Error);
        }
    }
    if (LegionellaWarning(FHistoryData))
        ShowBox(TBoxKind::Warning, Translate(QStringLiteral("sMsgTempBelow60ForLongPeriod")));
    ShowWaitingBoxes();
}

void TFormMain::DownloadHistory(TdlgProgress &Dialog, int RequestCount, bool Restart)
{
    ShowTransferProgress(Dialog);

    FHid->Open(FMyHidDev.DevicePath);
    // The request's argument is 0 to restart the history and 1 to continue it. Whether the heater
    // answered at all is passed on to TransferHistory.
    const bool answered = !SetRequest(cmdHistory, Restart ? 0 : 1).empty();
    timRefreshCurrentData->stop();
    std::vector<THistoryData> delivered;   // this page's samples
    // What came is archived also when an error or a removal breaks the read-out off.
    const auto archive = qScopeGuard([&] { ArchiveSamples(delivered); });
    const TBlockEvents events = DialogEvents(Dialog);
    TransferHistory(*FHid, RequestCount, answered, FPace, MaxStringPower, FOptions.Locale,
                    {.Yield = events.Yield,
                     .Cancelled = events.Cancelled,
                     .Progress = [&Dialog](int Percent) { Dialog.ProgressBar1->setValue(Percent); },
                     .Block = [&](const THistoryBlock &Block) {
                         KeepHistoryBlock(Block);
                         delivered.insert(delivered.end(), Block.Samples.begin(), Block.Samples.end());
                     }});

    // Whether the heater has older data depends only on what it delivered: neither an archived
    // sample nor a live reading dated 1970 is history of its read-outs.
    const std::optional<TDateTime> before = FOldestDelivered;
    // The oldest delivered time only ever moves earlier. For example, with day 10 known before, a
    // page reaching day 8 moves it to day 8. A page reaching nothing older leaves it equal to
    // before, which is the case told as "no more data".
    if (const std::optional<TDateTime> oldest = OldestCharted(delivered); oldest && (!before || *oldest < *before))
        FOldestDelivered = oldest;
    // ShowWholeHistory relies on the list being sorted.
    FHistoryData.SortMerged();
    if (FHistoryData.Count() > 1 && before && before == FOldestDelivered)
        ShowBox(TBoxKind::Information, Translate(QStringLiteral("sMsgNoMoreData")));
    ShowWholeHistory();
}

// The list has just been sorted.
void TFormMain::ShowWholeHistory()
{
    // At least two samples are needed before there is a span to show.
    if (FHistoryData.Count() < 2)
        return;
    if (const std::optional<TDateTime> first = OldestChartedInOrder(FHistoryData.Samples()))
        SetBottomRange(DownloadedRange(*first, DateTimeFromQt(FOptions.Now())));
}

TBlockEvents TFormMain::DialogEvents(TdlgProgress &Dialog)
{
    // The cancel check holds the dialog by reference, so it is only valid while the dialog lives.
    return {.Yield = [] { QCoreApplication::processEvents(); }, .Cancelled = [&Dialog] { return Dialog.Cancelled; }};
}

void TFormMain::KeepHistoryBlock(const THistoryBlock &Block)
{
    for (const THistoryData &sample : Block.Samples)
        FHistoryData.Add(sample);
    for (const QString &line : Block.LogLines)
        LogLine(line);
}

void TFormMain::EmptyHistoryList()
{
    FHistoryData.Clear();
    FOldestDelivered.reset();
    // A new list number makes archive runs still in flight for the old list be dropped when they
    // come back.
    ++FListNumber;
}

void TFormMain::btnLoadMoreDataClick()
{
    GetHistoryData(LoadMoreBlocks, false);
}

void TFormMain::btnGetDataClick()
{
    GetHistoryData(StrToIntDef(edtData->text(), GetDataBlocks), true);
}
