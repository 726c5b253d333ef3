// Text forms of the simulated port's records: names of codes and statuses,
// one-line records and the GPIO timing diagram.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>

#include "sim_client.h"
#include "sim_protocol.h"

namespace sim {
namespace {

struct Named {
    std::uint32_t value;
    const char* name;
};

constexpr std::uint32_t SerialCode(std::uint32_t function)
{
    return (0x1Bu << 16) | (function << 2);  // serial device type, buffered
}

constexpr Named kCodes[] = {
    {KELVSIM_REG_READ_BLOCK, "REG_READ_BLOCK"},
    {KELVSIM_REG_WRITE_BLOCK, "REG_WRITE_BLOCK"},
    {KELVSIM_REG_READ_WIDE, "REG_READ_WIDE"},
    {KELVSIM_REG_WRITE_WIDE, "REG_WRITE_WIDE"},
    {SerialCode(1), "IOCTL_SERIAL_SET_BAUD_RATE"},
    {SerialCode(2), "IOCTL_SERIAL_SET_QUEUE_SIZE"},
    {SerialCode(3), "IOCTL_SERIAL_SET_LINE_CONTROL"},
    {SerialCode(4), "IOCTL_SERIAL_SET_BREAK_ON"},
    {SerialCode(5), "IOCTL_SERIAL_SET_BREAK_OFF"},
    {SerialCode(6), "IOCTL_SERIAL_IMMEDIATE_CHAR"},
    {SerialCode(7), "IOCTL_SERIAL_SET_TIMEOUTS"},
    {SerialCode(8), "IOCTL_SERIAL_GET_TIMEOUTS"},
    {SerialCode(9), "IOCTL_SERIAL_SET_DTR"},
    {SerialCode(10), "IOCTL_SERIAL_CLR_DTR"},
    {SerialCode(11), "IOCTL_SERIAL_RESET_DEVICE"},
    {SerialCode(12), "IOCTL_SERIAL_SET_RTS"},
    {SerialCode(13), "IOCTL_SERIAL_CLR_RTS"},
    {SerialCode(14), "IOCTL_SERIAL_SET_XOFF"},
    {SerialCode(15), "IOCTL_SERIAL_SET_XON"},
    {SerialCode(16), "IOCTL_SERIAL_GET_WAIT_MASK"},
    {SerialCode(17), "IOCTL_SERIAL_SET_WAIT_MASK"},
    {SerialCode(18), "IOCTL_SERIAL_WAIT_ON_MASK"},
    {SerialCode(19), "IOCTL_SERIAL_PURGE"},
    {SerialCode(20), "IOCTL_SERIAL_GET_BAUD_RATE"},
    {SerialCode(21), "IOCTL_SERIAL_GET_LINE_CONTROL"},
    {SerialCode(22), "IOCTL_SERIAL_GET_CHARS"},
    {SerialCode(23), "IOCTL_SERIAL_SET_CHARS"},
    {SerialCode(24), "IOCTL_SERIAL_GET_HANDFLOW"},
    {SerialCode(25), "IOCTL_SERIAL_SET_HANDFLOW"},
    {SerialCode(26), "IOCTL_SERIAL_GET_MODEMSTATUS"},
    {SerialCode(27), "IOCTL_SERIAL_GET_COMMSTATUS"},
    {SerialCode(28), "IOCTL_SERIAL_XOFF_COUNTER"},
    {SerialCode(29), "IOCTL_SERIAL_GET_PROPERTIES"},
    {SerialCode(30), "IOCTL_SERIAL_GET_DTRRTS"},
};

constexpr Named kStatuses[] = {
    {0x00000000u, "STATUS_SUCCESS"},
    {0x00000103u, "STATUS_PENDING"},
    {0xC0000120u, "STATUS_CANCELLED"},
    {0xC0000022u, "STATUS_ACCESS_DENIED"},
    {0xC0000010u, "STATUS_INVALID_DEVICE_REQUEST"},
    {0xC000000Du, "STATUS_INVALID_PARAMETER"},
    {0xC0000023u, "STATUS_BUFFER_TOO_SMALL"},
    {0xC00002B6u, "STATUS_DEVICE_REMOVED"},
    {0xC000000Eu, "STATUS_NO_SUCH_DEVICE"},
    {0x00000102u, "STATUS_TIMEOUT"},
};

constexpr const char* kModeNames[] = {"normal", "refuse", "delay", "never",
                                      "fail-commstate", "fail-timeouts", "vanish", "chaos"};
constexpr const char* kModemModeNames[] = {"normal", "dead", "error", "late", "hang-after"};
constexpr const char* kModemStateNames[] = {"up", "held", "booting", "silent"};

// The name of value in names, or "unknown".
template <std::size_t N>
const char* NameAt(const char* const (&names)[N], std::size_t value)
{
    return value < N ? names[value] : "unknown";
}

// The value whose name in names is text, or nullopt.
template <typename Value, std::size_t N>
std::optional<Value> ValueNamed(const char* const (&names)[N], const std::string& text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == names[i]) return static_cast<Value>(i);
    }
    return std::nullopt;
}

std::string Hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes, std::uint32_t fullLength)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += Hex(byte, 2);
    }
    if (fullLength > bytes.size()) text += " ... (" + std::to_string(fullLength) + " bytes)";
    return text.empty() ? "-" : text;
}

// Levels as GPIO5..GPIO0, the way a register value is read.
std::string PinBits(std::uint8_t pins)
{
    std::string text;
    for (int pin = kGpioCount - 1; pin >= 0; --pin) text += (pins >> pin) & 1 ? '1' : '0';
    return text;
}

std::string Milliseconds(std::uint64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000),
                  static_cast<unsigned long long>(us % 1000));
    return text;
}

// What a register write did, for the diagram's cause row ("27=2C").
std::string WriteLabel(const Event& event)
{
    if (event.kind == EventKind::Open) return "open";
    if (event.kind == EventKind::Close) return "close";
    if (event.kind == EventKind::Modem) return "booted";
    if (event.input.size() >= 4 && (event.code == KELVSIM_REG_WRITE_BLOCK ||
                                     event.code == KELVSIM_REG_WRITE_WIDE)) {
        std::uint32_t reg = event.code == KELVSIM_REG_WRITE_WIDE
                                ? static_cast<std::uint32_t>(event.input[0] | event.input[1] << 8)
                                : event.input[0];
        std::uint32_t value = static_cast<std::uint32_t>(event.input[2] | event.input[3] << 8);
        return std::to_string(reg) + "=" + Hex(value, 2);
    }
    return "";
}

}  // namespace

const char* ModeName(Mode mode) { return NameAt(kModeNames, static_cast<std::size_t>(mode)); }

std::optional<Mode> ParseMode(const std::string& text) { return ValueNamed<Mode>(kModeNames, text); }

const char* ModemModeName(ModemMode mode)
{
    return NameAt(kModemModeNames, static_cast<std::size_t>(mode));
}

std::optional<ModemMode> ParseModemMode(const std::string& text)
{
    return ValueNamed<ModemMode>(kModemModeNames, text);
}

const char* ModemStateName(ModemState state)
{
    return NameAt(kModemStateNames, static_cast<std::size_t>(state));
}

std::string LineText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (byte == '\r') text += "<CR>";
        else if (byte == '\n') text += "<LF>";
        else if (byte >= 0x20 && byte < 0x7F) text += static_cast<char>(byte);
        else text += "<" + Hex(byte, 2) + ">";
    }
    return text;
}

std::string ControlCodeName(std::uint32_t code)
{
    for (const Named& named : kCodes) {
        if (named.value == code) return named.name;
    }
    return "0x" + Hex(code, 8);
}

std::string StatusName(std::uint32_t status)
{
    for (const Named& named : kStatuses) {
        if (named.value == status) return named.name;
    }
    return "0x" + Hex(status, 8);
}

std::string FormatEvent(const Event& event)
{
    char head[96];
    std::snprintf(head, sizeof head, "#%-5llu %12s ms  pid %-5u ",
                  static_cast<unsigned long long>(event.sequence),
                  Milliseconds(event.timeUs).c_str(), event.processId);
    std::string line = head;
    switch (event.kind) {
    case EventKind::Open:
        line += event.owner ? "open granted" : "open refused";
        line += "  -> " + StatusName(event.status);
        break;
    case EventKind::Close:
        line += event.owner ? "close (owner)" : "close (not the owner)";
        break;
    case EventKind::Read:
        line += event.owner ? "read" : "read (not the owner)";
        line += "  -> " + StatusName(event.status);
        line += "  out: " + Bytes(event.output, event.outputLength);
        if (!event.output.empty()) line += "  \"" + LineText(event.output) + "\"";
        break;
    case EventKind::Write:
        line += event.owner ? "write" : "write (not the owner)";
        line += "  in: " + Bytes(event.input, event.inputLength) + "  \"" + LineText(event.input) + "\"";
        line += "  -> " + StatusName(event.status);
        break;
    case EventKind::Fault: {
        static const char* const kFaults[] = {"?", "delay", "refuse", "pending"};
        const std::uint8_t fault = event.input.empty() ? 0 : event.input[0];
        std::uint32_t delayMs = 0;
        if (event.input.size() >= 5) std::memcpy(&delayMs, event.input.data() + 1, sizeof delayMs);
        line += "fault " + std::string(kFaults[fault < 4 ? fault : 0]);
        if (fault == KELVSIM_FAULT_DELAY) line += " " + std::to_string(delayMs) + " ms";
        line += " on " + ControlCodeName(event.code);
        break;
    }
    case EventKind::Config: {
        KelvsimConfigNote note{};
        std::memcpy(&note, event.input.data(), std::min(event.input.size(), sizeof note));
        line += "config mode " + std::string(NameAt(kModeNames, note.mode)) + " delay " +
                std::to_string(note.delayMs) + " ms modem " + NameAt(kModemModeNames, note.modemMode) +
                " boot " + std::to_string(note.bootMs) + " ms pace " + std::to_string(note.paceBytes) + "/" +
                std::to_string(note.paceMs) + " ms chaos seed " + std::to_string(note.chaosSeed) +
                " refuse " + std::to_string(note.chaosRefusePercent) + "% pending " +
                std::to_string(note.chaosPendingPercent) + "% delay " +
                std::to_string(note.chaosDelayPercent) + "%";
        break;
    }
    case EventKind::Heard:
        line += "modem hears  in: " + Bytes(event.input, event.inputLength) + "  \"" +
                LineText(event.input) + "\"";
        break;
    case EventKind::Modem:
        if (event.output.empty()) {
            line += "modem booted";
        } else {
            line += "modem sends  out: " + Bytes(event.output, event.outputLength) + "  \"" +
                    LineText(event.output) + "\"";
        }
        break;
    default:
        line += ControlCodeName(event.code);
        if (!event.owner) line += " (not the owner)";
        line += "  in: " + Bytes(event.input, event.inputLength);
        line += "  -> " + StatusName(event.status);
        line += "  out: " + Bytes(event.output, event.outputLength);
        break;
    }
    line += "  pins(5..0) " + PinBits(event.pins);
    line += "  modem " + std::string(ModemStateName(event.modem));
    return line;
}

std::string RenderTimingDiagram(const std::vector<Event>& events)
{
    if (events.empty()) return "No records.\n";
    // A column per record that changed the pins or the modem's state, after
    // one for the start.
    std::vector<const Event*> columns{&events.front()};
    for (const Event& event : events) {
        if (event.pins != columns.back()->pins || event.modem != columns.back()->modem)
            columns.push_back(&event);
    }
    const std::uint64_t start = events.front().timeUs;
    std::vector<std::string> times;
    std::vector<std::string> causes;
    std::size_t width = 9;  // room for "booting"
    for (const Event* column : columns) {
        times.push_back(Milliseconds(column->timeUs - start));
        causes.push_back(column == &events.front() ? "start" : WriteLabel(*column));
        width = std::max({width, times.back().size() + 2, causes.back().size() + 2});
    }
    const std::string margin(8, ' ');
    std::string text =
        "GPIO levels over time: high on a pin's upper line, low on its lower line, '|' where it\n"
        "changes; the modem's state below them (held in reset while GPIO2 is low, booting once it\n"
        "is high again); one column per record that changed either, ms since the first record.\n\n";
    for (int pin = 0; pin < kGpioCount; ++pin) {
        // Two text rows per pin: the upper one carries the high level, the
        // lower one the low level, joined by '|' where the level changes.
        std::string upper = margin;
        std::string lower = "GPIO" + std::to_string(pin) + "   ";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            bool high = (columns[i]->pins >> pin) & 1;
            bool changed = i > 0 && high != (((columns[i - 1]->pins >> pin) & 1) != 0);
            upper += changed ? ' ' : (high ? '_' : ' ');
            lower += changed ? '|' : (high ? ' ' : '_');
            upper += std::string(width - 1, high ? '_' : ' ');
            lower += std::string(width - 1, high ? ' ' : '_');
        }
        text += upper + "\n" + lower + "\n\n";
    }
    // The modem's state is named where it changes and carried on with '-'.
    std::string modem = "modem   ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        bool changed = i == 0 || columns[i]->modem != columns[i - 1]->modem;
        std::string cell = changed ? ModemStateName(columns[i]->modem) : "";
        modem += cell + " " + std::string(width - cell.size() - 1, '-');
    }
    text += modem + "\n\n";
    std::string ticks = margin;
    std::string timeRow = "ms      ";
    std::string causeRow = "reg=val ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        ticks += '^' + std::string(width - 1, ' ');
        timeRow += times[i] + std::string(width - times[i].size(), ' ');
        causeRow += causes[i] + std::string(width - causes[i].size(), ' ');
    }
    text += ticks + "\n" + timeRow + "\n" + causeRow + "\n";

    // What went over the line: reads that found nothing are left out.
    std::string bytes;
    for (const Event& event : events) {
        const char* what = event.kind == EventKind::Write                          ? "written "
                           : event.kind == EventKind::Heard                          ? "heard   "
                           : event.kind == EventKind::Modem && !event.output.empty() ? "modem   "
                           : event.kind == EventKind::Read && !event.output.empty()  ? "read    "
                                                                                     : nullptr;
        if (!what) continue;
        const bool sent = event.kind == EventKind::Write || event.kind == EventKind::Heard;
        const std::vector<std::uint8_t>& data = sent ? event.input : event.output;
        std::string time = Milliseconds(event.timeUs - start);
        bytes += std::string(std::max<std::size_t>(12, time.size()) - time.size(), ' ') + time + " ms  " +
                 what + LineText(data) + "\n";
    }
    text += "\nBytes on the line (ms since the first record):\n";
    text += bytes.empty() ? "  none\n" : bytes;
    return text;
}

}  // namespace sim
