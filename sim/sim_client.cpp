// Requests to the simulated USB UART driver's control device.
#include "sim_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "sim_protocol.h"

static_assert(sim::kModemTextBytes == KELVSIM_MODEM_TEXT_BYTES, "the client and the driver agree");

namespace sim {
namespace {

std::string WindowsErrorText(DWORD code)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (length && text) {
        result.assign(text, length);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                                   result.back() == ' ' || result.back() == '.'))
            result.pop_back();
    }
    if (text) LocalFree(text);
    std::string message = "Windows error " + std::to_string(code);
    return result.empty() ? message : message + ": " + result;
}

void SetError(std::string* error, const std::string& message)
{
    if (error) *error = message;
}

// Copies name into a fixed request field; false when it does not fit.
bool CopyName(const std::string& name, char (&field)[KELVSIM_NAME_CHARS], std::string* error)
{
    if (name.empty() || name.size() >= KELVSIM_NAME_CHARS) {
        SetError(error, "Port name \"" + name + "\" must have 1 to " +
                            std::to_string(KELVSIM_NAME_CHARS - 1) + " characters");
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
    return true;
}

// Copies a text the modem is to send into a record's field; false and a
// message when it is too long.
bool CopyText(const std::string& text, const char* what, std::uint8_t (&field)[KELVSIM_MODEM_TEXT_BYTES],
              std::uint32_t* length, std::string* error)
{
    if (text.size() > sizeof field) {
        SetError(error, std::string(what) + " has " + std::to_string(text.size()) + " bytes; at most " +
                            std::to_string(sizeof field) + " fit");
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
    *length = static_cast<std::uint32_t>(text.size());
    return true;
}

bool ToWire(const char (&name)[KELVSIM_NAME_CHARS], const PortConfig& config, KelvsimPortConfig* out,
            std::string* error)
{
    KelvsimPortConfig& wire = *out;
    wire = KelvsimPortConfig{};
    std::memcpy(wire.name, name, sizeof wire.name);
    wire.mode = static_cast<std::uint32_t>(config.mode);
    wire.delayMs = config.delayMs;
    wire.chip = config.chip;
    wire.modemMode = static_cast<std::uint32_t>(config.modem);
    wire.bootMs = config.bootMs;
    wire.lateCommands = config.lateCommands;
    wire.hangAfter = config.hangAfter;
    wire.paceBytes = config.paceBytes;
    wire.paceMs = config.paceMs;
    wire.usbVendorId = config.usbVendorId;
    wire.usbProductId = config.usbProductId;
    wire.identityFlags = config.noSerial ? KELVSIM_IDENTITY_NO_SERIAL : 0u;
    wire.hubPort = config.hubPort;
    if (config.serialNumber.size() >= sizeof wire.serialNumber) {
        SetError(error, "The serial number \"" + config.serialNumber + "\" is longer than " +
                            std::to_string(sizeof wire.serialNumber - 1) + " characters");
        return false;
    }
    std::memcpy(wire.serialNumber, config.serialNumber.data(), config.serialNumber.size());
    wire.chaosSeed = config.chaosSeed;
    wire.chaosRefusePercent = config.chaosRefusePercent;
    wire.chaosPendingPercent = config.chaosPendingPercent;
    wire.chaosDelayPercent = config.chaosDelayPercent;
    return CopyText(config.banner, "The banner", wire.banner, &wire.bannerLength, error) &&
           CopyText(config.afterAnswer, "The after-answer text", wire.afterAnswer, &wire.afterAnswerLength,
                    error);
}

Event FromWire(const KelvsimRecord& record)
{
    Event event;
    event.sequence = record.sequence;
    event.timeUs = record.timeUs;
    event.kind = static_cast<EventKind>(record.kind);
    event.processId = record.processId;
    event.owner = record.owner != 0;
    event.code = record.code;
    event.status = record.status;
    event.inputLength = record.inputLength;
    event.outputLength = record.outputLength;
    event.input.assign(record.input, record.input + std::min<std::uint32_t>(record.inputLength,
                                                                             KELVSIM_RECORD_BYTES));
    event.output.assign(record.output, record.output + std::min<std::uint32_t>(record.outputLength,
                                                                                KELVSIM_RECORD_BYTES));
    event.pins = record.pins;
    event.modem = static_cast<ModemState>(record.modem);
    return event;
}

// A control request waits this long for its answer; the driver answers at once,
// so only a driver that is stuck ever reaches it.
constexpr DWORD kControlRequestTimeoutMs = 10000;
// How long a cancelled control request may take to come back.
constexpr DWORD kControlCancelTimeoutMs = 2000;

// Everything the driver may still write into while a control request is outstanding.
struct InFlightControl {
    InFlightControl(DWORD inSize, DWORD outSize) : input(inSize), output(outSize) {}
    OVERLAPPED overlapped{};
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
};

// True once the request has completed (in time, or after being cancelled).
bool AwaitControlRequest(HANDLE device, InFlightControl& request)
{
    if (WaitForSingleObject(request.overlapped.hEvent, kControlRequestTimeoutMs) == WAIT_OBJECT_0)
        return true;
    CancelIoEx(device, &request.overlapped);
    return WaitForSingleObject(request.overlapped.hEvent, kControlCancelTimeoutMs) == WAIT_OBJECT_0;
}

}  // namespace

Client::~Client() { Close(); }

Client::Client(Client&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = INVALID_HANDLE_VALUE;
}

Client& Client::operator=(Client&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

bool Client::Open(std::string* error)
{
    Close();
    // Overlapped, so that every request can be waited for with a bound: a
    // driver that stops answering then fails the caller instead of hanging it.
    handle_ = CreateFileA(KELVSIM_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        SetError(error, std::string("Cannot open the simulated USB UART's control device ") +
                            KELVSIM_CONTROL_PATH + " (is kelvsim.sys running?): " +
                            WindowsErrorText(GetLastError()));
        return false;
    }
    return true;
}

void Client::Close()
{
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool Client::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, const char* what, std::string* error)
{
    if (handle_ == INVALID_HANDLE_VALUE) {
        SetError(error, std::string(what) + ": the control device is not open");
        return false;
    }
    // The driver may write the reply and the OVERLAPPED for as long as it holds
    // the request, so both live in a block that is abandoned, not freed, when
    // the request does not come back even after being cancelled.
    auto request = std::make_unique<InFlightControl>(inSize, outSize);
    if (inSize) std::memcpy(request->input.data(), in, inSize);
    request->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!request->overlapped.hEvent) {
        SetError(error, std::string(what) + ": cannot create the request's event: " +
                            WindowsErrorText(GetLastError()));
        return false;
    }
    DWORD bytes = 0;
    BOOL done = DeviceIoControl(handle_, code, inSize ? request->input.data() : nullptr, inSize,
                                outSize ? request->output.data() : nullptr, outSize, &bytes,
                                &request->overlapped);
    DWORD lastError = done ? ERROR_SUCCESS : GetLastError();
    if (!done && lastError == ERROR_IO_PENDING) {
        if (!AwaitControlRequest(handle_, *request)) {
            static_cast<void>(request.release());
            SetError(error, std::string(what) + " failed: the simulated USB UART driver did not answer within " +
                                std::to_string(kControlRequestTimeoutMs) + " ms, nor after being cancelled");
            return false;
        }
        done = GetOverlappedResult(handle_, &request->overlapped, &bytes, FALSE);
        lastError = done ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(request->overlapped.hEvent);
    if (!done) {
        std::string hint = lastError == ERROR_FILE_NOT_FOUND && code != KELVSIM_CTL_ADD_PORT
                               ? " (there is no simulated port of that name)"
                           : lastError == ERROR_DEVICE_NOT_CONNECTED || lastError == ERROR_SEM_TIMEOUT
                               ? " (Wine did not start or remove the port's device on the simulated bus in time)"
                               : "";
        SetError(error, std::string(what) + " failed: " + WindowsErrorText(lastError) + hint);
        return false;
    }
    if (outSize) std::memcpy(out, request->output.data(), std::min<DWORD>(bytes, outSize));
    if (returned) *returned = bytes;
    return true;
}

bool Client::AddPort(const std::string& name, const PortConfig& config, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return false;
    KelvsimPortConfig wire;
    if (!ToWire(wireName.name, config, &wire, error)) return false;
    std::string what = "Adding simulated port " + name;
    return Request(KELVSIM_CTL_ADD_PORT, &wire, sizeof wire, nullptr, 0, nullptr, what.c_str(), error);
}

bool Client::SetPortConfig(const std::string& name, const PortConfig& config, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return false;
    KelvsimPortConfig wire;
    if (!ToWire(wireName.name, config, &wire, error)) return false;
    std::string what = "Configuring simulated port " + name;
    return Request(KELVSIM_CTL_SET_PORT, &wire, sizeof wire, nullptr, 0, nullptr, what.c_str(), error);
}

std::optional<PortConfig> Client::GetPortConfig(const std::string& name, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return std::nullopt;
    KelvsimPortConfig wire{};
    std::string what = "Reading the configuration of simulated port " + name;
    if (!Request(KELVSIM_CTL_GET_PORT, &wireName, sizeof wireName, &wire, sizeof wire, nullptr,
                 what.c_str(), error))
        return std::nullopt;
    PortConfig config;
    config.chip = wire.chip;
    config.mode = static_cast<Mode>(wire.mode);
    config.delayMs = wire.delayMs;
    config.modem = static_cast<ModemMode>(wire.modemMode);
    config.bootMs = wire.bootMs;
    config.lateCommands = wire.lateCommands;
    config.hangAfter = wire.hangAfter;
    config.paceBytes = wire.paceBytes;
    config.paceMs = wire.paceMs;
    config.chaosSeed = wire.chaosSeed;
    config.chaosRefusePercent = wire.chaosRefusePercent;
    config.chaosPendingPercent = wire.chaosPendingPercent;
    config.chaosDelayPercent = wire.chaosDelayPercent;
    const auto text = [](const std::uint8_t* bytes, std::uint32_t length) {
        return std::string(bytes, bytes + std::min<std::uint32_t>(length, KELVSIM_MODEM_TEXT_BYTES));
    };
    config.banner = text(wire.banner, wire.bannerLength);
    config.afterAnswer = text(wire.afterAnswer, wire.afterAnswerLength);
    config.usbVendorId = wire.usbVendorId;
    config.usbProductId = wire.usbProductId;
    config.noSerial = (wire.identityFlags & KELVSIM_IDENTITY_NO_SERIAL) != 0;
    config.hubPort = wire.hubPort;
    config.serialNumber.assign(wire.serialNumber, strnlen(wire.serialNumber, sizeof wire.serialNumber));
    return config;
}

bool Client::ModemSay(const std::string& name, const std::string& text, std::string* error)
{
    KelvsimModemSay say{};
    if (!CopyName(name, say.name, error)) return false;
    if (!CopyText(text, "The text", say.text, &say.length, error)) return false;
    std::string what = "Making the modem of simulated port " + name + " send text";
    return Request(KELVSIM_CTL_MODEM_SAY, &say, sizeof say, nullptr, 0, nullptr, what.c_str(), error);
}

bool Client::RemovePort(const std::string& name, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return false;
    std::string what = "Removing simulated port " + name;
    return Request(KELVSIM_CTL_REMOVE_PORT, &wireName, sizeof wireName, nullptr, 0, nullptr, what.c_str(),
                   error);
}

bool Client::RemoveAllPorts(std::string* error)
{
    std::optional<std::vector<std::string>> names = ListPorts(error);
    if (!names) return false;
    bool ok = true;
    for (const std::string& name : *names) {
        std::string oneError;
        if (!RemovePort(name, &oneError)) {
            if (ok) SetError(error, oneError);
            ok = false;
        }
    }
    return ok;
}

std::optional<std::vector<std::string>> Client::ListPorts(std::string* error)
{
    auto list = std::make_unique<KelvsimPortList>();
    if (!Request(KELVSIM_CTL_LIST_PORTS, nullptr, 0, list.get(), sizeof *list, nullptr,
                 "Listing the simulated ports", error))
        return std::nullopt;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list->count && i < KELVSIM_MAX_PORTS; ++i)
        names.emplace_back(list->names[i], strnlen(list->names[i], KELVSIM_NAME_CHARS));
    return names;
}

std::optional<std::vector<Event>> Client::ReadEvents(const std::string& name, std::string* error)
{
    KelvsimRecordQuery query{};
    if (!CopyName(name, query.name, error)) return std::nullopt;
    std::string what = "Reading the records of simulated port " + name;
    auto page = std::make_unique<KelvsimRecordPage>();
    std::vector<Event> events;
    for (;;) {
        DWORD returned = 0;
        if (!Request(KELVSIM_CTL_READ_RECORDS, &query, sizeof query, page.get(), sizeof *page,
                     &returned, what.c_str(), error))
            return std::nullopt;
        for (std::uint32_t i = 0; i < page->count && i < KELVSIM_RECORDS_PER_PAGE; ++i)
            events.push_back(FromWire(page->records[i]));
        if (page->count == 0) break;
        query.firstSequence = page->records[page->count - 1].sequence + 1;
        if (query.firstSequence >= page->nextSequence) break;
    }
    return events;
}

bool Client::ClearEvents(const std::string& name, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return false;
    std::string what = "Clearing the records of simulated port " + name;
    return Request(KELVSIM_CTL_CLEAR_RECORDS, &wireName, sizeof wireName, nullptr, 0, nullptr,
                   what.c_str(), error);
}

std::optional<LineState> Client::ReadLineState(const std::string& name, std::string* error)
{
    KelvsimPortName wireName{};
    if (!CopyName(name, wireName.name, error)) return std::nullopt;
    KelvsimLineState wire{};
    std::string what = "Reading the line state of simulated port " + name;
    if (!Request(KELVSIM_CTL_GET_LINE, &wireName, sizeof wireName, &wire, sizeof wire, nullptr,
                 what.c_str(), error))
        return std::nullopt;
    LineState line;
    line.open = wire.open != 0;
    line.ownerProcessId = wire.ownerProcessId;
    line.baud = wire.baud;
    line.dataBits = wire.dataBits;
    line.parity = wire.parity;
    line.stopBits = wire.stopBits;
    line.controlHandShake = wire.controlHandShake;
    line.flowReplace = wire.flowReplace;
    line.xonLimit = wire.xonLimit;
    line.xoffLimit = wire.xoffLimit;
    line.dtr = wire.dtr != 0;
    line.rts = wire.rts != 0;
    line.readIntervalTimeout = wire.readIntervalTimeout;
    line.readTotalTimeoutMultiplier = wire.readTotalTimeoutMultiplier;
    line.readTotalTimeoutConstant = wire.readTotalTimeoutConstant;
    line.writeTotalTimeoutMultiplier = wire.writeTotalTimeoutMultiplier;
    line.writeTotalTimeoutConstant = wire.writeTotalTimeoutConstant;
    line.waitMask = wire.waitMask;
    line.inQueue = wire.inQueue;
    line.outQueue = wire.outQueue;
    line.eventHistory = wire.eventHistory;
    line.modemState = static_cast<ModemState>(wire.modemState);
    return line;
}

std::optional<std::uint16_t> Client::PeekRegister(const std::string& name, std::uint8_t block,
                                                  std::uint8_t reg, std::string* error)
{
    KelvsimPeek peek{};
    if (!CopyName(name, peek.name, error)) return std::nullopt;
    peek.block = block;
    peek.reg = reg;
    std::uint16_t value = 0;
    std::string what = "Reading register " + std::to_string(reg) + " of block " +
                       std::to_string(block) + " of simulated port " + name;
    if (!Request(KELVSIM_CTL_PEEK_REG, &peek, sizeof peek, &value, sizeof value, nullptr,
                 what.c_str(), error))
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> Client::PinLevels(const std::string& name, std::string* error)
{
    std::optional<std::uint16_t> levels =
        PeekRegister(name, KELVSIM_GPIO_BLOCK, KELVSIM_GPIO_LEVEL_REG, error);
    if (!levels) return std::nullopt;
    return static_cast<std::uint8_t>(*levels & KELVSIM_GPIO_MASK);
}

bool Client::WaitUntilClosed(const std::string& name, DWORD timeoutMs, std::string* error)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        std::optional<LineState> line = ReadLineState(name, error);
        if (!line) return false;
        if (!line->open) return true;
        if (GetTickCount64() >= deadline) break;
        Sleep(5);
    }
    SetError(error, "Simulated port " + name + " is still open after " + std::to_string(timeoutMs) + " ms");
    return false;
}

std::string DeviceInstanceId(const std::string& name)
{
    std::string serial = KELVSIM_DEFAULT_SERIAL_PREFIX + name;
    for (char& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "USB\\VID_F055&PID_4B56\\" + serial;
}

ScopedPort::ScopedPort(Client& client, std::string name, const PortConfig& config)
    : client_(client), name_(std::move(name))
{
    ok_ = client_.AddPort(name_, config, &error_);
}

ScopedPort::~ScopedPort()
{
    if (ok_) client_.RemovePort(name_, nullptr);
}

std::uint64_t ClockNowUs()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    if (perSecond == 0) return 0;
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

}  // namespace sim
