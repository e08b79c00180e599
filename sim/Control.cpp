// The heater model's control interface.

#include "Bus.h"
#include "Heater.h"
#include "Model.h"
#include "Scenario.h"

#include <algorithm>
#include <cstring>

using namespace heatersim;

namespace {

// A null text ends the fault, so heatersim_fail_write(NULL) and heatersim_fail_read(NULL) switch
// it off. Any other text becomes the error the failing call reports.
std::optional<std::wstring> ErrorText(const wchar_t *error)
{
    return error != nullptr ? std::optional<std::wstring>(error) : std::nullopt;
}

} // namespace

extern "C" {

HEATERSIM_API void heatersim_reset(void)
{
    // Assigns a fresh Model, so the heater comes back through DefaultHeater and every fault,
    // counter, script and record returns to its initial value at once.
    TheModel() = Model{};
}

HEATERSIM_API int heatersim_load_scenario(const char *file)
{
    return LoadScenario(TheModel(), file);
}

HEATERSIM_API void heatersim_plug_heater(const char *path, const wchar_t *firmware)
{
    // A null path plugs nothing; the firmware text is passed on as given.
    if (path != nullptr) {
        Plug(TheModel(), HeaterDevice(path, firmware));
    }
}

HEATERSIM_API void heatersim_plug_device(const char *path, unsigned short vendor, unsigned short product)
{
    if (path != nullptr) {
        Plug(TheModel(), OtherDevice(path, vendor, product));
    }
}

HEATERSIM_API void heatersim_unplug(const char *path)
{
    if (path != nullptr) {
        Unplug(TheModel(), path);
    }
}

HEATERSIM_API void heatersim_get_status(struct heatersim_status *status)
{
    // Goes through ReportedStatus, so the clock reads the device time now, and while days is set
    // the live fields follow the time of day.
    if (status != nullptr) {
        *status = ReportedStatus(TheModel().heater);
    }
}

HEATERSIM_API void heatersim_set_status(const struct heatersim_status *status)
{
    if (status == nullptr) {
        return;
    }
    Heater &heater = TheModel().heater;
    heater.status = *status;
    // Clearing days makes the fields just set the ones reported, and setting the clock makes
    // ClockNow count on from status->clock.
    heater.days.reset();
    SetClock(heater.clock, status->clock);
}

HEATERSIM_API void heatersim_set_clock_running(int running)
{
    Clock &clock = TheModel().heater.clock;
    // Sets the clock to the time it shows now before the running flag changes, so the switch takes
    // effect from the present reading.
    SetClock(clock, ClockNow(clock));
    clock.running = running != 0;
}

HEATERSIM_API void heatersim_set_history(const unsigned char *records, int count)
{
    // Null records or a negative count leave the stored history as it was.
    if (records == nullptr || count < 0) {
        return;
    }
    Heater &heater = TheModel().heater;
    // records must hold count times 16 (kRecordSize) bytes, copied in order, so with a count of 3,
    // 48 bytes are read and bytes 0 to 15 become the newest record.
    heater.history.assign(static_cast<std::size_t>(count), Record{});
    for (Record &record : heater.history) {
        std::memcpy(record.data(), records, record.size());
        records += record.size();
    }
    // The history read-out starts again from the newest record, since the old position could lie
    // past the end of the new list.
    heater.historyNext = 0;
}

HEATERSIM_API int heatersim_history_count(void)
{
    return static_cast<int>(TheModel().heater.history.size());
}

HEATERSIM_API int heatersim_in_firmware_mode(void)
{
    return TheModel().heater.firmwareMode ? 1 : 0;
}

HEATERSIM_API void heatersim_fail_init(int fail)
{
    TheModel().faults.failInit = fail != 0;
}

HEATERSIM_API void heatersim_fail_exit(int fail)
{
    TheModel().faults.failExit = fail != 0;
}

HEATERSIM_API void heatersim_refuse_open(int refuse)
{
    TheModel().faults.refuseOpen = refuse != 0;
}

HEATERSIM_API void heatersim_fail_write(const wchar_t *error)
{
    TheModel().faults.writeError = ErrorText(error);
}

HEATERSIM_API void heatersim_fail_read(const wchar_t *error)
{
    TheModel().faults.readError = ErrorText(error);
}

HEATERSIM_API void heatersim_set_failure_result(int result)
{
    TheModel().faults.failureResult = result;
}

HEATERSIM_API void heatersim_set_reply_latency(int milliseconds)
{
    // A negative latency counts as 0, which makes replies ready at once.
    TheModel().faults.latencyMs = std::max(milliseconds, 0);
}

HEATERSIM_API void heatersim_set_status_length(int length)
{
    // Clamped to 0..64 (kReportSize): 100 becomes 64 and -3 becomes 0.
    TheModel().faults.statusLength = std::clamp(length, 0, kReportSize);
}

HEATERSIM_API void heatersim_set_reply_lag(int reads)
{
    TheModel().faults.replyLag = std::max(reads, 0);
}

HEATERSIM_API void heatersim_set_silent(int silent)
{
    TheModel().faults.silent = silent != 0;
}

HEATERSIM_API void heatersim_set_command_replies(int replies)
{
    TheModel().faults.commandReplies = replies != 0;
}

HEATERSIM_API void heatersim_set_writes_held(int held)
{
    TheModel().faults.writesHeld = held != 0;
}

HEATERSIM_API void heatersim_set_reply_script(const unsigned char *bytes, int size)
{
    Model &model = TheModel();
    if (bytes == nullptr) {
        model.script.reset();
        return;
    }
    // A negative size gives an empty script, whose first read already finds it run out. The bytes
    // are copied into the model, and reading starts at offset 0.
    model.script = ReplyScript{{bytes, bytes + std::max(size, 0)}, 0};
}

HEATERSIM_API int heatersim_written_count(void)
{
    return static_cast<int>(TheModel().written.size());
}

HEATERSIM_API int heatersim_written(int index, unsigned char *data, int size)
{
    const auto &written = TheModel().written;
    // An index outside 0 to count-1 returns -1 and copies nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= written.size()) {
        return -1;
    }
    const std::vector<std::uint8_t> &report = written[static_cast<std::size_t>(index)];
    if (data != nullptr && size > 0) {
        // Copies at most size bytes but returns the full length, so the caller can tell its buffer
        // was short: a 65-byte report read into 10 bytes copies 10 and returns 65.
        std::memcpy(data, report.data(), std::min(report.size(), static_cast<std::size_t>(size)));
    }
    return static_cast<int>(report.size());
}

HEATERSIM_API void heatersim_clear_written(void)
{
    TheModel().written.clear();
}

HEATERSIM_API int heatersim_init_calls(void)
{
    return TheModel().counters.init;
}

HEATERSIM_API int heatersim_exit_calls(void)
{
    return TheModel().counters.exit;
}

HEATERSIM_API int heatersim_open_handles(void)
{
    return static_cast<int>(TheModel().handles.size());
}

HEATERSIM_API int heatersim_feature_reads(void)
{
    return TheModel().counters.featureReads;
}

HEATERSIM_API int heatersim_enumerations(void)
{
    return TheModel().counters.enumerations;
}

} // extern "C"
