/*
 * Models the heater's side of the HID link, working on the one Heater held in the Model. Receive
 * is the entry for each written output report: a block request takes the next block of the
 * read-out in progress, and any other command goes through Act, which changes the heater's state
 * or starts a read-out, and is then echoed unless echoes are turned off. Queue puts each reply on
 * the handle it came in on, with a number of reads to wait and a time it becomes readable.
 * TakeInputReport hands the replies out in order, keeping to both. Status feature reports are
 * built from ReportedStatus, which lays time-of-day values over the stored fields while days is
 * set.
 */
#include "Heater.h"

#include "Bytes.h"
#include "ReadOut.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace heatersim {

namespace {

// Command byte values, found at index 1 of an output report, right after the report number at
// index 0.
enum Command : std::uint8_t {
    kFlashTable = 0x01,
    kHistoryOrMemory = 0x02,
    kBlockRequest = 0x10,
    kSetpoint = 0x20,
    kClock = 0x21,
    kEraseSector = 0x22,
    kSerialNumber = 0x2F,
    kPwm1 = 0x31,
    kPwm3 = 0x33,
    kFirmwareUpdate = 0x40,
};

// A memory read-out request must be at least this many bytes long, report number included; a
// shorter request with a value above 1 does nothing.
constexpr std::size_t kMemoryRequestSize = 30;
// PWM commands are clamped to the range from -1 (automatic) to 1000 (full), the range of
// heatersim_status.pwm.
constexpr int kPwmAutomatic = -1;
constexpr int kPwmFull = 1000;

// Report byte index; bytes past the end of a short report count as the zeros of its padding.
std::uint8_t ByteAt(std::span<const std::uint8_t> report, std::size_t index)
{
    return index < report.size() ? report[index] : 0;
}

// Each of the four bytes is read through ByteAt, so a field that runs past the end of a short
// report reads its missing bytes as 0.
std::uint32_t U32At(std::span<const std::uint8_t> report, std::size_t index)
{
    const std::uint8_t bytes[4] = {ByteAt(report, index), ByteAt(report, index + 1), ByteAt(report, index + 2),
                                   ByteAt(report, index + 3)};
    return GetU32(bytes);
}

// Scales by 100 into int16_t through RoundInto, so 45.3 degrees gives 4530.
std::int16_t Centi(double value)
{
    return RoundInto<std::int16_t>(value * 100);
}

// Writes a moment's values in the units of heatersim_status: volts, amps and degrees in
// hundredths, isolation in quarter volts (28 V gives 112), and energy and state as whole numbers.
// pwm is copied without rounding.
void ApplyMoment(heatersim_status &status, const Moment &moment)
{
    for (int string = 0; string < 3; ++string) {
        status.voltage[string] = Centi(moment.voltage[string]);
        status.current[string] = Centi(moment.current[string]);
        status.pwm[string] = static_cast<std::int16_t>(moment.pwm[string]);
    }
    status.water_temp = Centi(moment.water);
    status.water_temp2 = Centi(moment.water2);
    status.board_temp = Centi(moment.board);
    status.isolation = RoundInto<std::uint8_t>(moment.isolation * 4);
    status.energy = RoundInto<std::int16_t>(moment.energy);
    status.state = RoundInto<std::uint8_t>(moment.state);
}

// Lays out the 40 data bytes: serial at 0, setpoint at 4, clock at 8, voltages at 12-17, currents
// at 18-23, pwm at 24-29, the three temperatures at 30-35, isolation at 36, energy at 37-38 and
// state at 39. Signed fields are stored by their bit pattern.
std::array<std::uint8_t, kStatusSize> EncodeStatus(const heatersim_status &status)
{
    std::array<std::uint8_t, kStatusSize> payload{};
    PutU32(&payload[0], static_cast<std::uint32_t>(status.serial_number));
    PutU32(&payload[4], static_cast<std::uint32_t>(status.setpoint));
    PutU32(&payload[8], status.clock);
    for (int string = 0; string < 3; ++string) {
        PutU16(&payload[12 + 2 * string], static_cast<std::uint16_t>(status.voltage[string]));
        PutU16(&payload[18 + 2 * string], static_cast<std::uint16_t>(status.current[string]));
        PutU16(&payload[24 + 2 * string], static_cast<std::uint16_t>(status.pwm[string]));
    }
    PutU16(&payload[30], static_cast<std::uint16_t>(status.water_temp));
    PutU16(&payload[32], static_cast<std::uint16_t>(status.water_temp2));
    PutU16(&payload[34], static_cast<std::uint16_t>(status.board_temp));
    payload[36] = status.isolation;
    PutU16(&payload[37], static_cast<std::uint16_t>(status.energy));
    payload[39] = status.state;
    return payload;
}

// The reply to a command: the command and its bytes as received.
Report Echo(std::span<const std::uint8_t> report)
{
    Report reply{};
    // Drops the report number and copies at most 64 of the bytes that follow, so a shorter report
    // leaves the rest 0. Receive calls this only with at least 2 bytes, so size()-1 never wraps.
    std::copy_n(report.begin() + 1, std::min<std::size_t>(report.size() - 1, reply.size()), reply.begin());
    return reply;
}

// With a latency the heater works through its requests one at a time: each reply is ready that
// long after the heater took the request up, which is when the previous reply was ready.
void Queue(const Model &model, hid_device_ &handle, const Report &report)
{
    // A silent heater queues nothing, block replies included.
    if (model.faults.silent) {
        return;
    }
    // A default time point lies in the past, so without latency the reply can be read at once.
    auto readyAt = std::chrono::steady_clock::time_point{};
    if (model.faults.latencyMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        // For example, with a latency of 100 ms and the last queued reply ready at now+150 ms, the
        // new reply is ready at now+250 ms.
        const auto start = handle.input.empty() ? now : std::max(now, handle.input.back().readyAt);
        readyAt = start + std::chrono::milliseconds(model.faults.latencyMs);
    }
    // The reply takes the replyLag in force now, so a later change of the lag leaves replies
    // already queued as they are.
    handle.input.push_back({report, model.faults.replyLag, readyAt});
}

// Command 2 starts the history read-out (value 0 afresh, 1 continuing) or, as a longer request
// with an address and a length, a memory read-out.
void StartReadOut(Heater &heater, std::span<const std::uint8_t> report)
{
    // For example, 02 01 followed by eight zero bytes continues the history. Any other value, or a
    // nonzero second word, is a memory request only when the report is 30 bytes or longer, and its
    // value is then the address.
    const std::uint32_t value = U32At(report, 2);
    if (value <= 1 && U32At(report, 6) == 0) {
        StartHistory(heater, value == 0);
    } else if (report.size() >= kMemoryRequestSize) {
        StartMemory(heater, value);
    }
}

void Act(Heater &heater, std::span<const std::uint8_t> report)
{
    // Receive guarantees at least two bytes, so index 1 exists. The value is bytes 2 to 5, with 0
    // for any byte past the end.
    const std::uint8_t command = report[1];
    const auto value = static_cast<std::int32_t>(U32At(report, 2));
    switch (command) {
    case kFlashTable:
        StartFlashTable(heater);
        break;
    case kHistoryOrMemory:
        StartReadOut(heater, report);
        break;
    case kSetpoint:
        heater.status.setpoint = value;
        break;
    case kClock:
        SetClock(heater.clock, static_cast<std::uint32_t>(value));
        break;
    case kEraseSector:
        EraseSector(heater, static_cast<std::uint32_t>(value));
        break;
    case kSerialNumber:
        heater.status.serial_number = value;
        break;
    case kFirmwareUpdate:
        heater.firmwareMode = true;
        break;
    default:
        // Commands 0x31 to 0x33 set pwm of strings 0 to 2; for example, 0x32 with 5000 sets pwm[1]
        // to 1000. Any other unknown command changes nothing, but Receive still echoes it.
        if (command >= kPwm1 && command <= kPwm3) {
            heater.status.pwm[command - kPwm1] = static_cast<std::int16_t>(std::clamp(value, kPwmAutomatic, kPwmFull));
        }
        break;
    }
}

} // namespace

Heater DefaultHeater()
{
    Heater heater;
    heater.status = {
        .serial_number = 17090634,
        .setpoint = 60,
        .clock = 1491559200, // 2017-04-07 12:00:00
        .voltage = {3100, 3050, 2980},
        .current = {1000, 950, 900},
        .pwm = {400, 390, 380},
        .water_temp = 4500,
        .water_temp2 = 4460,
        .board_temp = 3150,
        .isolation = 112,
        .energy = 1234,
        .state = 0,
    };
    // Starts the clock at the status's clock value, so ClockNow first reports that value.
    SetClock(heater.clock, heater.status.clock);
    return heater;
}

// Keeps the day conditions but puts in the heater's current setpoint and PWM, so commands sent to
// the heater shape the time-of-day values.
Conditions ConditionsOf(const Heater &heater, Conditions days)
{
    days.setpoint = heater.status.setpoint;
    std::ranges::copy(heater.status.pwm, days.pwm.begin());
    return days;
}

heatersim_status ReportedStatus(const Heater &heater)
{
    // Serial number and setpoint always come out as set. The clock is read live, and while days is
    // set a moment for the current clock replaces the electrical, temperature, isolation, energy
    // and state fields.
    heatersim_status status = heater.status;
    status.clock = ClockNow(heater.clock);
    if (heater.days) {
        ApplyMoment(status, MomentAt(WallSeconds(status.clock), ConditionsOf(heater, *heater.days)));
    }
    return status;
}

int FillStatusReport(const Model &model, unsigned char *data, std::size_t length)
{
    // Byte 0 stays 0 as the report number; the 40-byte payload starts at byte 1 and the remaining
    // bytes of the 65 stay 0.
    std::array<std::uint8_t, 1 + kReportSize> report{};
    const auto payload = EncodeStatus(ReportedStatus(model.heater));
    std::ranges::copy(payload, report.begin() + 1);
    // Copies the report number plus statusLength data bytes, cut to the caller's buffer: with a
    // length of 30 and statusLength 40, it copies and returns 30.
    const std::size_t size = std::min<std::size_t>(1 + model.faults.statusLength, length);
    std::memcpy(data, report.data(), size);
    return static_cast<int>(size);
}

void Receive(Model &model, hid_device_ &handle, std::span<const std::uint8_t> report)
{
    // A report too short to carry a command is taken but does nothing.
    if (report.size() < 2) {
        return;
    }
    // A block request skips Act and the commandReplies setting, and it gets a reply only while
    // NextBlock still yields a block.
    if (report[1] == kBlockRequest) {
        if (const auto block = NextBlock(model.heater)) {
            Queue(model, handle, *block);
        }
        return;
    }
    Act(model.heater, report);
    if (model.faults.commandReplies) {
        Queue(model, handle, Echo(report));
    }
}

void WaitForRoom(const hid_device_ &handle)
{
    // Counts replies not yet ready, which are the requests the heater still holds. At two or more,
    // the write sleeps until the first of them in the queue is ready.
    constexpr std::size_t kRequestsHeld = 2; // the one in work and one in the endpoint's buffer
    const auto now = std::chrono::steady_clock::now();
    const auto pending = std::ranges::count_if(handle.input, [now](const QueuedReport &queued) { return queued.readyAt > now; });
    if (static_cast<std::size_t>(pending) >= kRequestsHeld) {
        const auto next = std::ranges::find_if(handle.input, [now](const QueuedReport &queued) { return queued.readyAt > now; });
        std::this_thread::sleep_until(next->readyAt);
    }
}

int TakeInputReport(hid_device_ &handle, unsigned char *data, std::size_t length, int timeoutMs)
{
    if (handle.input.empty()) {
        // Nothing is on its way: a read with a timeout waits it out, as hidapi's does.
        if (timeoutMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
        return 0;
    }
    const auto readyAt = handle.input.front().readyAt;
    const auto now = std::chrono::steady_clock::now();
    // A timeout of 0 (hid_read) returns 0 at once, and a timeout that ends before the front reply
    // is ready returns 0 after sleeping out that timeout. A negative timeout waits for readyAt.
    // For example, a reply ready in 300 ms read with a 100 ms timeout sleeps 100 ms and returns 0.
    if (readyAt > now) {
        if (timeoutMs == 0 || (timeoutMs > 0 && readyAt > now + std::chrono::milliseconds(timeoutMs))) {
            if (timeoutMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            }
            return 0;
        }
        std::this_thread::sleep_until(readyAt);
    }
    // A lagging front reply makes this read return 0 and takes one read off every queued reply,
    // not only the front, so all lags count down together.
    if (handle.input.front().readsToWait > 0) {
        for (QueuedReport &queued : handle.input) {
            queued.readsToWait = std::max(queued.readsToWait - 1, 0);
        }
        return 0;
    }
    // A buffer shorter than the report gets only the first length bytes, and the rest is dropped
    // along with the reply.
    const std::size_t size = std::min(length, handle.input.front().data.size());
    std::memcpy(data, handle.input.front().data.data(), size);
    handle.input.pop_front();
    return static_cast<int>(size);
}

} // namespace heatersim
