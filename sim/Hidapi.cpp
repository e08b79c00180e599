// hidapi's C interface, answered by the heater model.

#include "Bus.h"
#include "Heater.h"
#include "Model.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

using namespace heatersim;

namespace {

// The largest accepted write: the report number plus 64 data bytes.
constexpr std::size_t kMaxOutputReport = 1 + kReportSize;

// Compares dev by address with the open handles, so a closed or unknown pointer gives null and is
// never dereferenced.
hid_device_ *Known(const Model &model, const hid_device *dev)
{
    const auto found = std::ranges::find_if(model.handles, [dev](const auto &handle) { return handle.get() == dev; });
    return found != model.handles.end() ? found->get() : nullptr;
}

// Stores the text as the handle's last error for hid_error and returns hidapi's failure result,
// -1.
int Fail(hid_device_ &handle, const std::wstring &text)
{
    handle.error = text;
    return -1;
}

// A failure injected by a test returns the result the test chose.
int FailInjected(const Model &model, hid_device_ &handle, const std::wstring &text)
{
    Fail(handle, text);
    return model.faults.failureResult;
}

// An open handle and the device behind it.
struct Target {
    hid_device_ *handle = nullptr;
    const Device *device = nullptr;
};

// The target of an operation on dev, its last error cleared; none when dev is not an open
// handle or its device is gone (the handle's error then says so).
std::optional<Target> Reach(Model &model, hid_device *dev)
{
    hid_device_ *handle = Known(model, dev);
    if (handle == nullptr) {
        return std::nullopt;
    }
    // Clearing the error first means hid_error reports only what this call did.
    handle->error.reset();
    const Device *device = FindDevice(model, handle->deviceId);
    if (device == nullptr) {
        // Unplugging leaves the handle in handles, so every call through it fails with this text
        // until hid_close.
        Fail(*handle, L"Device disconnected");
        return std::nullopt;
    }
    return Target{handle, device};
}

bool ValidBuffer(const void *data, std::size_t length)
{
    // Refuses null buffers, zero lengths and lengths too large for the int results these calls
    // return.
    return data != nullptr && length > 0 && length <= INT_MAX;
}

hid_device *Open(Model &model, const Device *device)
{
    // The refusal is checked before the device, so it wins even for an unknown device. These
    // errors go to the model-wide text that hid_error(NULL) returns, and a successful open clears
    // that text.
    if (model.faults.refuseOpen) {
        model.error = L"Device refused to open";
        return nullptr;
    }
    if (device == nullptr) {
        model.error = L"No such device";
        return nullptr;
    }
    model.error.reset();
    auto handle = std::make_unique<hid_device_>();
    // The handle keeps the device's id rather than a pointer, so a device plugged again at the
    // same path is not reached through old handles.
    handle->deviceId = device->id;
    // model.handles owns the handle; the raw pointer returned is what callers pass back and Known
    // looks up.
    model.handles.push_back(std::move(handle));
    return model.handles.back().get();
}

// field picks the Device string to copy. At most maxlen-1 characters are copied and a terminator
// is added, so with a maxlen of 4, L"Heater" gives L"Hea". Returns 0 on success.
int CopyString(hid_device *dev, const std::wstring Device::*field, wchar_t *string, std::size_t maxlen)
{
    const auto target = Reach(TheModel(), dev);
    if (!target) {
        return -1;
    }
    if (!ValidBuffer(string, maxlen)) {
        return Fail(*target->handle, L"Invalid string buffer");
    }
    const std::wstring &text = target->device->*field;
    const std::size_t size = std::min(text.size(), maxlen - 1);
    std::wmemcpy(string, text.c_str(), size);
    string[size] = L'\0';
    return 0;
}

// The script's next reply copied into data: its size, or none once the script has run out.
std::optional<int> TakeScriptedReply(ReplyScript &script, unsigned char *data, std::size_t length)
{
    // With the script bytes {3, a, b, c, 0}, the first read gives a b c, the second gives 0 (a
    // read that finds nothing) and the third finds the script run out. A length past the end is
    // cut to what remains.
    if (script.next >= script.bytes.size()) {
        return std::nullopt;
    }
    const std::size_t announced = script.bytes[script.next++];
    const std::size_t available = std::min(announced, script.bytes.size() - script.next);
    const std::size_t size = std::min(available, length);
    std::memcpy(data, script.bytes.data() + script.next, size);
    // The position skips the whole entry even when the buffer took less of it.
    script.next += available;
    return static_cast<int>(size);
}

// Checks run in order: handle, buffer, injected read error, script, then the heater's queue. So an
// injected error outranks a script, and a script leaves queued replies unread.
int ReadInput(hid_device *dev, unsigned char *data, std::size_t length, int timeoutMs)
{
    Model &model = TheModel();
    const auto target = Reach(model, dev);
    if (!target) {
        return -1;
    }
    if (!ValidBuffer(data, length)) {
        return Fail(*target->handle, L"Invalid read buffer");
    }
    if (model.faults.readError) {
        return FailInjected(model, *target->handle, *model.faults.readError);
    }
    if (model.script) {
        const auto size = TakeScriptedReply(*model.script, data, length);
        return size ? *size : Fail(*target->handle, L"No reply");
    }
    return TakeInputReport(*target->handle, data, length, timeoutMs);
}

} // namespace

extern "C" {

HEATERSIM_API int hid_init(void)
{
    Model &model = TheModel();
    // Counted before the fault check, so failed calls count too.
    ++model.counters.init;
    if (model.faults.failInit) {
        model.error = L"HID initialisation failed";
        return model.faults.failureResult;
    }
    return 0;
}

HEATERSIM_API int hid_exit(void)
{
    Model &model = TheModel();
    ++model.counters.exit;
    if (model.faults.failExit) {
        model.error = L"HID shutdown failed";
        return model.faults.failureResult;
    }
    return 0;
}

HEATERSIM_API hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    // Every call is counted.
    ++TheModel().counters.enumerations;
    return Enumerate(TheModel(), vendor_id, product_id);
}

HEATERSIM_API void hid_free_enumeration(hid_device_info *devs)
{
    FreeEnumeration(devs);
}

HEATERSIM_API hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number)
{
    Model &model = TheModel();
    // When FindDevice finds nothing, Open reports No such device.
    return Open(model, FindDevice(model, vendor_id, product_id, serial_number));
}

HEATERSIM_API hid_device *hid_open_path(const char *path)
{
    Model &model = TheModel();
    return Open(model, path != nullptr ? FindDevice(model, path) : nullptr);
}

HEATERSIM_API int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    Model &model = TheModel();
    const auto target = Reach(model, dev);
    if (!target) {
        return -1;
    }
    // A write longer than 65 bytes is refused before the write fault is checked, and a refused or
    // failed write is not recorded in written.
    if (!ValidBuffer(data, length) || length > kMaxOutputReport) {
        return Fail(*target->handle, L"Invalid output report length");
    }
    if (model.faults.writeError) {
        return FailInjected(model, *target->handle, *model.faults.writeError);
    }
    // Recorded before the heater sees it. Writes to devices that are not heaters are recorded and
    // accepted but get no reply.
    model.written.emplace_back(data, data + length);
    if (target->device->heater) {
        // Waiting here makes hid_write itself block while the heater holds two requests.
        if (model.faults.writesHeld) {
            WaitForRoom(*target->handle);
        }
        Receive(model, *target->handle, {data, length});
    }
    return static_cast<int>(length);
}

HEATERSIM_API int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    return ReadInput(dev, data, length, milliseconds);
}

// Reads do not wait: a blocking read with nothing on its way would never return.
HEATERSIM_API int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return ReadInput(dev, data, length, 0);
}

HEATERSIM_API int hid_set_nonblocking(hid_device *dev, int)
{
    // Only checks the handle; hid_read never waits here in any case.
    return Known(TheModel(), dev) != nullptr ? 0 : -1;
}

HEATERSIM_API int hid_send_feature_report(hid_device *dev, const unsigned char *data, size_t length)
{
    const auto target = Reach(TheModel(), dev);
    if (!target) {
        return -1;
    }
    if (!ValidBuffer(data, length)) {
        return Fail(*target->handle, L"Invalid feature report");
    }
    // A sent feature report is checked for length only and changes no state.
    return static_cast<int>(length);
}

HEATERSIM_API int hid_get_feature_report(hid_device *dev, unsigned char *data, size_t length)
{
    Model &model = TheModel();
    const auto target = Reach(model, dev);
    if (!target) {
        return -1;
    }
    if (!target->device->heater) {
        return Fail(*target->handle, L"Feature report not supported");
    }
    if (!ValidBuffer(data, length)) {
        return Fail(*target->handle, L"Invalid feature report buffer");
    }
    // Counted only after the device and buffer checks pass, so a rejected call does not count.
    ++model.counters.featureReads;
    if (model.faults.readError) {
        return FailInjected(model, *target->handle, *model.faults.readError);
    }
    if (model.script) {
        const auto size = TakeScriptedReply(*model.script, data, length);
        return size ? *size : Fail(*target->handle, L"No reply");
    }
    // On entry data[0] holds the requested report number; only report 0, the status report, is
    // answered.
    if (data[0] != 0) {
        return Fail(*target->handle, L"Unknown feature report");
    }
    return FillStatusReport(model, data, length);
}

HEATERSIM_API void hid_close(hid_device *dev)
{
    // A pointer that matches no handle is ignored; a matching one is freed here.
    std::erase_if(TheModel().handles, [dev](const auto &handle) { return handle.get() == dev; });
}

HEATERSIM_API int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return CopyString(dev, &Device::manufacturer, string, maxlen);
}

HEATERSIM_API int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return CopyString(dev, &Device::productName, string, maxlen);
}

HEATERSIM_API int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return CopyString(dev, &Device::serialNumber, string, maxlen);
}

HEATERSIM_API int hid_get_indexed_string(hid_device *dev, int string_index, wchar_t *string, size_t maxlen)
{
    // Indices 1 to 3 map to manufacturer, product and serial. Any other index fails with an error
    // text on a known handle and returns -1 on any handle.
    switch (string_index) {
    case 1:
        return hid_get_manufacturer_string(dev, string, maxlen);
    case 2:
        return hid_get_product_string(dev, string, maxlen);
    case 3:
        return hid_get_serial_number_string(dev, string, maxlen);
    default:
        break;
    }
    const auto target = Reach(TheModel(), dev);
    return target ? Fail(*target->handle, L"No string at this index") : -1;
}

HEATERSIM_API const wchar_t *hid_error(hid_device *dev)
{
    const Model &model = TheModel();
    // NULL asks for the model-wide error left by init, exit or open. An unknown pointer gets a
    // fixed text, and a known handle with no error gives null.
    if (dev == nullptr) {
        return model.error ? model.error->c_str() : nullptr;
    }
    const hid_device_ *handle = Known(model, dev);
    if (handle == nullptr) {
        return L"Unknown device handle";
    }
    return handle->error ? handle->error->c_str() : nullptr;
}

} // extern "C"
