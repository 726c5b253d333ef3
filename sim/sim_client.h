// User-mode side of the simulated USB UART: plugs simulated bridges (COM
// ports) into the driver's bus and pulls them out, configures them through
// the driver's control device, and reads back what each port was asked and
// what it answered. Tests and simctl.exe share it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// How a simulated port answers; changeable while the port is open.
enum class Mode : std::uint32_t {
    Normal = 0,         // answers every request as the vendor driver does
    Refuse = 1,         // register requests fail as on a plain serial port
    Delay = 2,          // register requests complete after PortConfig::delayMs
    Never = 3,          // register requests stay pending until cancelled
    FailCommState = 4,  // the baud-rate / line-control requests of SetCommState fail
    FailTimeouts = 5,   // the time-out request of SetCommTimeouts fails
    Vanish = 6,         // pulled out, even while open: the port leaves the bus, every request
                        // on a handle left open fails, the name no longer opens; another mode
                        // plugs it in again (keeping its records)
    Chaos = 7,          // each register request, by a draw from PortConfig::chaosSeed, is
                        // refused, left pending, delayed (0 to delayMs) or answered; every
                        // fault is recorded (EventKind::Fault)
};

// How the modem on a port's line answers once it has booted.
enum class ModemMode : std::uint32_t {
    Normal = 0,  // answers each AT command line with OK
    Dead = 1,    // never answers anything
    Error = 2,   // answers each AT command line with ERROR
    Late = 3,    // takes in nothing for its first lateCommands command lines, then as Normal
    Hang = 4,    // answers its first hangAfter command lines after a boot as Normal, then
                 // nothing until it is reset (GPIO 2 low, then high again)
};

// What the modem is doing (Event::modem, LineState::modemState).
enum class ModemState : std::uint8_t {
    Up = 0,       // booted, answering as its mode says
    Held = 1,     // GPIO 2 low: held in reset, silent
    Booting = 2,  // GPIO 2 high again, for the boot time
    Silent = 3,   // up in ModemMode::Dead, or hung in ModemMode::Hang
};

struct PortConfig {
    // Value of register 16 in block 1 (the chip probe reads it).
    std::uint16_t chip = 0x0003;
    Mode mode = Mode::Normal;
    // Completion delay of register requests in Mode::Delay.
    std::uint32_t delayMs = 0;
    ModemMode modem = ModemMode::Normal;
    // How long the modem boots after GPIO 2 goes high again.
    std::uint32_t bootMs = 2000;
    // Command lines a ModemMode::Late modem takes in nothing for after its boot.
    std::uint32_t lateCommands = 3;
    // Command lines a ModemMode::Hang modem answers after a boot.
    std::uint32_t hangAfter = 0;
    // What the modem sends reaches the port paceBytes at a time, one piece
    // every paceMs, as from a modem that hands its bytes out a few at a time
    // (0 bytes: all at once).
    std::uint32_t paceBytes = 0;
    std::uint32_t paceMs = 0;
    // Sent by the modem when a boot ends (not in ModemMode::Dead), and after
    // each answer OK or ERROR; at most kModemTextBytes each.
    std::string banner{};
    std::string afterAnswer{};
    // The bridge's USB identity, fixed when it is plugged in (SetPortConfig
    // leaves it): vendor and product IDs (0: the simulator's own, F055 and
    // 4B56) and serial number (empty: "KELV" and the port name, so COM5 is
    // KELVCOM5; upper-cased as Windows shows it). noSerial plugs a bridge
    // without one: its instance ID is made up, with '&' in it.
    std::uint16_t usbVendorId = 0;
    std::uint16_t usbProductId = 0;
    std::string serialNumber{};
    bool noSerial = false;
    // The hub port (socket) it is plugged into, 1 to 9999: its location is
    // Port_#<hubPort>.Hub_#0001, and a made-up instance ID ends in it. 0: a
    // port number the simulator picks (its slot for the port, from 1).
    std::uint32_t hubPort = 0;
    // Mode::Chaos: the seed of its draws (they start again at every change)
    // and the percentage of register requests refused, left pending and
    // delayed (together at most 100).
    std::uint32_t chaosSeed = 0;
    std::uint8_t chaosRefusePercent = 0;
    std::uint8_t chaosPendingPercent = 0;
    std::uint8_t chaosDelayPercent = 0;
};

// The longest text the modem is given to send.
constexpr std::size_t kModemTextBytes = 128;

// Number of GPIO pins the device models (GPIO0..GPIO5), bit n = GPIOn.
constexpr int kGpioCount = 6;

// Read: output holds the bytes the reader got. Write: input holds the bytes
// written. Modem: output holds what the modem sent, or nothing when its boot
// ended (timeUs is then when it ended).
// Fault: mode chaos made the request of `code` fail or wait (input: the kind
// of fault, KELVSIM_FAULT_*, and a delay's milliseconds). Config: the port's
// config was changed (input: KelvsimConfigNote). Heard: input holds bytes
// written that reached the modem, timeUs when the last of them arrived.
enum class EventKind : std::uint32_t {
    Open = 1, Close = 2, Control = 3, Read = 4, Write = 5, Modem = 6, Fault = 7, Config = 8, Heard = 9
};

// One request seen by a port, recorded when it was answered.
struct Event {
    std::uint64_t sequence = 0;  // per port, from 0; a gap means records were overwritten
    std::uint64_t timeUs = 0;    // on the clock of ClockNowUs()
    EventKind kind = EventKind::Control;
    std::uint32_t processId = 0;  // the process that made the request
    // Open: the open was granted (the caller now owns the port).
    // Close/Control: the handle was the owner's.
    bool owner = false;
    std::uint32_t code = 0;    // I/O-control code; 0 for open and close
    std::uint32_t status = 0;  // NTSTATUS the driver answered (0 = success)
    std::vector<std::uint8_t> input;   // request bytes (first 32 of a longer input)
    std::vector<std::uint8_t> output;  // reply bytes (first 32 of a longer reply)
    std::uint32_t inputLength = 0;     // full lengths, even when longer than kept
    std::uint32_t outputLength = 0;
    std::uint8_t pins = 0;  // GPIO pin levels after the request
    ModemState modem = ModemState::Up;  // the modem after the request
};

// A port's line state as the serial requests left it.
struct LineState {
    bool open = false;               // a handle owns the port now
    std::uint32_t ownerProcessId = 0;
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 0;
    std::uint8_t parity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t stopBits = 0;       // 0 one, 1 one and a half, 2 two
    // Handshake record fields as last set.
    std::uint32_t controlHandShake = 0;
    std::uint32_t flowReplace = 0;
    std::int32_t xonLimit = 0;
    std::int32_t xoffLimit = 0;
    bool dtr = false;  // line levels: true = on
    bool rts = false;
    std::uint32_t readIntervalTimeout = 0;
    std::uint32_t readTotalTimeoutMultiplier = 0;
    std::uint32_t readTotalTimeoutConstant = 0;
    std::uint32_t writeTotalTimeoutMultiplier = 0;
    std::uint32_t writeTotalTimeoutConstant = 0;
    std::uint32_t waitMask = 0;
    std::uint32_t inQueue = 0;  // bytes received and not yet read
    std::uint32_t outQueue = 0;  // bytes written and not yet sent
    std::uint32_t eventHistory = 0;  // events of the wait mask not yet reported
    ModemState modemState = ModemState::Up;
};

// A connection to the driver's control device. Every call returns
// false / std::nullopt on failure and puts a message naming what failed and
// the Windows error into *error (error may be null).
class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    Client(Client&& other) noexcept;
    Client& operator=(Client&& other) noexcept;

    // Opens the control device; fails when the driver is not running.
    bool Open(std::string* error);
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close();

    // Plugs a bridge in: the port appears on the driver's bus, Wine starts it
    // as the device USB\VID_F055&PID_4B56\<serial> with the PortName name, \\.\<name>
    // opens, and programs hear that a serial port arrived. Returns once Wine
    // has started it. (A port added in Mode::Vanish stays unplugged.)
    bool AddPort(const std::string& name, const PortConfig& config, std::string* error);
    bool SetPortConfig(const std::string& name, const PortConfig& config, std::string* error);
    std::optional<PortConfig> GetPortConfig(const std::string& name, std::string* error);
    // Pulls the bridge out (pending requests complete as cancelled) and
    // forgets the port. Its old instance stays in the registry, not present.
    bool RemovePort(const std::string& name, std::string* error);
    bool RemoveAllPorts(std::string* error);
    std::optional<std::vector<std::string>> ListPorts(std::string* error);

    // Records in the order the requests were answered.
    std::optional<std::vector<Event>> ReadEvents(const std::string& name, std::string* error);
    bool ClearEvents(const std::string& name, std::string* error);

    std::optional<LineState> ReadLineState(const std::string& name, std::string* error);
    // Reads a register as the device would answer it, without a record.
    std::optional<std::uint16_t> PeekRegister(const std::string& name, std::uint8_t block,
                                              std::uint8_t reg, std::string* error);
    // The modem sends text now, unasked, as it reaches the port (paced as
    // its answers); fails while the modem is held in reset.
    bool ModemSay(const std::string& name, const std::string& text, std::string* error);
    // Pin levels now, bit n = GPIOn.
    std::optional<std::uint8_t> PinLevels(const std::string& name, std::string* error);
    // Waits at most timeoutMs until no handle owns the port. CloseHandle
    // returns before the device has seen the close, so a test that checks
    // what a close did waits for it first.
    bool WaitUntilClosed(const std::string& name, DWORD timeoutMs, std::string* error);

private:
    bool Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned, const char* what, std::string* error);
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Adds a port for the lifetime of the object and removes it afterwards.
class ScopedPort {
public:
    ScopedPort(Client& client, std::string name, const PortConfig& config);
    ~ScopedPort();
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

private:
    Client& client_;
    std::string name_;
    bool ok_ = false;
    std::string error_;
};

// Instance id of the device of a simulated port plugged in with the default
// identity, e.g. USB\VID_F055&PID_4B56\KELVCOM5 for COM5.
std::string DeviceInstanceId(const std::string& name);

// Microseconds on the clock the records' timeUs use.
std::uint64_t ClockNowUs();

// "normal", "refuse", "delay", "never", "fail-commstate", "fail-timeouts", "vanish".
const char* ModeName(Mode mode);
std::optional<Mode> ParseMode(const std::string& text);
// "normal", "dead", "error", "late".
const char* ModemModeName(ModemMode mode);
std::optional<ModemMode> ParseModemMode(const std::string& text);
// "up", "held", "booting", "silent".
const char* ModemStateName(ModemState state);
// The bytes of a line as text: printable ASCII as it is, CR and LF as <CR>
// and <LF>, any other byte as <XX> in hexadecimal.
std::string LineText(const std::vector<std::uint8_t>& bytes);

// Name of a control code ("IOCTL_SERIAL_SET_BAUD_RATE", "REG_READ_BLOCK", ...)
// or its hexadecimal value when it has none.
std::string ControlCodeName(std::uint32_t code);
// Text of an NTSTATUS ("STATUS_SUCCESS", ... or hexadecimal).
std::string StatusName(std::uint32_t status);
// One line per event: time, kind, process, code, bytes in/out, status, pins.
std::string FormatEvent(const Event& event);
// Pin levels over time as text: one row per GPIO and one for the modem's
// state, one column per change, time marks below; then the bytes on the line.
// Times are shown relative to the first event.
std::string RenderTimingDiagram(const std::vector<Event>& events);

}  // namespace sim
