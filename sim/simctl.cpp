// simctl: plugs the simulated USB UART's bridges in, configures and inspects
// them and pulls them out, from the command line (scripts/sim.sh runs it
// under Wine).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_client.h"
#include "sim_protocol.h"

namespace {

const char kUsage[] =
    "usage: simctl COMMAND [ARGS]\n"
    "  wait SECONDS            wait until the driver's control device opens\n"
    "  add NAME [OPTIONS]      plug a simulated bridge in as port NAME, e.g. COM5\n"
    "  set NAME [OPTIONS]      change a port's options, keeping the ones not given\n"
    "  remove NAME | --all     pull one bridge or every bridge out\n"
    "  list                    names of the simulated ports\n"
    "  log NAME                the port's records, one a line\n"
    "  diagram NAME            the port's GPIO levels over time\n"
    "  line NAME               the port's line settings and time-outs\n"
    "  peek NAME BLOCK REG     a register's value\n"
    "  clear NAME              forget the port's records\n"
    "  say NAME TEXT           the port's modem sends TEXT now, unasked\n"
    "  hold NAME SECONDS       open the port as another program would and keep it that long\n"
    "  open NAME               open the port as a program does, ask its line settings, close it\n"
    "options:\n"
    "  --chip VALUE            register 16 of block 1 (default 0x0003)\n"
    "  --mode MODE             normal|refuse|delay|never|fail-commstate|fail-timeouts|vanish\n"
    "  --delay-ms N            completion delay of register requests in mode delay\n"
    "  --modem MODE            the modem on the line: normal|dead|error|late (default normal),\n"
    "                          or hang-after N: answers N command lines after each boot, then\n"
    "                          nothing until it is reset (GPIO 2 low, then high again)\n"
    "  --boot-ms N             the modem's boot time after GPIO 2 goes high again (default 2000)\n"
    "  --late-commands N       command lines a late modem takes in nothing for (default 3)\n"
    "  --banner TEXT           what the modem sends when its boot ends (not when dead)\n"
    "  --after-answer TEXT     what the modem sends after each OK or ERROR\n"
    "  --pace-bytes N          the modem's bytes reach the port N at a time (0: all at once)\n"
    "  --pace-ms N             one piece every N milliseconds\n"
    "  --chaos-seed N          mode chaos: the seed of its draws (they start again at every set)\n"
    "  --chaos-refuse PCT      mode chaos: register requests refused (percent)\n"
    "  --chaos-pending PCT     mode chaos: register requests left pending until cancelled\n"
    "  --chaos-delay PCT       mode chaos: register requests delayed 0 to --delay-ms\n"
    "options of add only (the bridge's USB identity, fixed while it is plugged in):\n"
    "  --serial TEXT           its serial number (default KELV and the port name: KELVCOM5)\n"
    "  --no-serial             a bridge without one: its instance ID is made up, with &\n"
    "  --vid VALUE, --pid VALUE  its vendor and product IDs (default 0xF055 and 0x4B56)\n"
    "  --hub-port N            the hub port it is plugged into, 1 to 9999 (default: by its slot)\n"
    "TEXT: at most 128 bytes; \\r, \\n, \\t, \\\\ and \\xHH stand for CR, LF, tab, \\ and a byte\n";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "simctl: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "simctl: %s (\"help\" lists the commands)\n", message.c_str());
    return 2;
}

// Parses a whole decimal or 0x-hexadecimal number no larger than max.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

// TEXT with its escapes (\r \n \t \\ \xHH) replaced by the bytes.
bool ParseText(const std::string& text, std::string* bytes, std::string* error)
{
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes->push_back(text[i]);
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        ++i;
        if (next == 'r') {
            bytes->push_back('\r');
        } else if (next == 'n') {
            bytes->push_back('\n');
        } else if (next == 't') {
            bytes->push_back('\t');
        } else if (next == '\\') {
            bytes->push_back('\\');
        } else if (next == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            bytes->push_back(static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            *error = "unknown escape in \"" + text + "\" (\\r, \\n, \\t, \\\\ or \\xHH)";
            return false;
        }
    }
    if (bytes->size() > sim::kModemTextBytes) {
        *error = "\"" + text + "\" is longer than " + std::to_string(sim::kModemTextBytes) + " bytes";
        return false;
    }
    return true;
}

bool IsIdentityOption(const std::string& option)
{
    return option == "--serial" || option == "--no-serial" || option == "--vid" || option == "--pid" ||
           option == "--hub-port";
}

// Applies the options from args[from..] to config; plugging: the command
// plugs a bridge in, so its identity may be given.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, bool plugging,
                  sim::PortConfig* config, std::string* error)
{
    for (std::size_t i = from; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (IsIdentityOption(option) && !plugging) {
            *error = option + " goes only with add: a bridge's identity is fixed while it is plugged in";
            return false;
        }
        if (option == "--no-serial") {
            config->noSerial = true;
            --i;  // takes no value
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = "option " + option + " needs a value";
            return false;
        }
        const std::string& value = args[i + 1];
        unsigned long number = 0;
        if (option == "--chip") {
            if (!ParseNumber(value, 0xFFFF, &number)) {
                *error = "--chip takes a 16-bit number such as 0x0003, not \"" + value + "\"";
                return false;
            }
            config->chip = static_cast<std::uint16_t>(number);
        } else if (option == "--mode") {
            std::optional<sim::Mode> mode = sim::ParseMode(value);
            if (!mode) {
                *error = "unknown mode \"" + value + "\"";
                return false;
            }
            config->mode = *mode;
        } else if (option == "--delay-ms") {
            if (!ParseNumber(value, 3600000, &number)) {
                *error = "--delay-ms takes milliseconds from 0 to 3600000, not \"" + value + "\"";
                return false;
            }
            config->delayMs = static_cast<std::uint32_t>(number);
        } else if (option == "--modem") {
            std::optional<sim::ModemMode> modem = sim::ParseModemMode(value);
            if (!modem) {
                *error = "unknown modem mode \"" + value + "\"";
                return false;
            }
            config->modem = *modem;
            if (*modem == sim::ModemMode::Hang) {
                if (i + 2 >= args.size() || !ParseNumber(args[i + 2], 1000000, &number)) {
                    *error = "--modem hang-after takes a number of command lines from 0 to 1000000";
                    return false;
                }
                config->hangAfter = static_cast<std::uint32_t>(number);
                ++i;
            }
        } else if (option == "--banner" || option == "--after-answer") {
            if (!ParseText(value, option == "--banner" ? &config->banner : &config->afterAnswer, error))
                return false;
        } else if (option == "--pace-bytes" || option == "--pace-ms") {
            if (!ParseNumber(value, 60000, &number)) {
                *error = option + " takes a number from 0 to 60000, not \"" + value + "\"";
                return false;
            }
            (option == "--pace-bytes" ? config->paceBytes : config->paceMs) = static_cast<std::uint32_t>(number);
        } else if (option == "--chaos-seed") {
            if (!ParseNumber(value, 0xFFFFFFFFul, &number)) {
                *error = "--chaos-seed takes a 32-bit number, not \"" + value + "\"";
                return false;
            }
            config->chaosSeed = static_cast<std::uint32_t>(number);
        } else if (option == "--chaos-refuse" || option == "--chaos-pending" || option == "--chaos-delay") {
            if (!ParseNumber(value, 100, &number)) {
                *error = option + " takes a percentage from 0 to 100, not \"" + value + "\"";
                return false;
            }
            (option == "--chaos-refuse"    ? config->chaosRefusePercent
             : option == "--chaos-pending" ? config->chaosPendingPercent
                                           : config->chaosDelayPercent) = static_cast<std::uint8_t>(number);
        } else if (option == "--boot-ms" || option == "--late-commands") {
            const unsigned long max = option == "--boot-ms" ? 3600000 : 1000;
            if (!ParseNumber(value, max, &number)) {
                *error = option + " takes a number from 0 to " + std::to_string(max) + ", not \"" +
                         value + "\"";
                return false;
            }
            (option == "--boot-ms" ? config->bootMs : config->lateCommands) =
                static_cast<std::uint32_t>(number);
        } else if (option == "--hub-port") {
            if (!ParseNumber(value, KELVSIM_MAX_HUB_PORT, &number) || number == 0) {
                *error = "--hub-port takes a number from 1 to 9999, not \"" + value + "\"";
                return false;
            }
            config->hubPort = static_cast<std::uint32_t>(number);
        } else if (option == "--serial") {
            config->serialNumber = value;
        } else if (option == "--vid" || option == "--pid") {
            if (!ParseNumber(value, 0xFFFF, &number) || number == 0) {
                *error = option + " takes a 16-bit number from 0x0001 such as 0xF055, not \"" + value + "\"";
                return false;
            }
            (option == "--vid" ? config->usbVendorId : config->usbProductId) = static_cast<std::uint16_t>(number);
        } else {
            *error = "unknown option \"" + option + "\"";
            return false;
        }
    }
    return true;
}

int Wait(const std::vector<std::string>& args)
{
    unsigned long seconds = 0;
    if (args.size() != 2 || !ParseNumber(args[1], 600, &seconds))
        return UsageError("wait takes a number of seconds up to 600");
    const ULONGLONG deadline = GetTickCount64() + seconds * 1000;
    std::string error;
    for (;;) {
        sim::Client client;
        if (client.Open(&error)) return 0;
        if (GetTickCount64() >= deadline) break;
        Sleep(100);
    }
    return Fail("the driver did not answer within " + std::to_string(seconds) + " s: " + error);
}

// Holds the port open, exclusively as any program opens one, for a while:
// the "port in use by another program" that tests need. Under Wine a second
// open gets a handle whose requests are refused, so the open is tried again
// (for at most 10 s) until a request on it goes through.
int Hold(const std::vector<std::string>& args)
{
    unsigned long seconds = 0;
    if (args.size() != 3 || !ParseNumber(args[2], 600, &seconds))
        return UsageError("hold takes a port name and a number of seconds up to 600");
    const std::string path = "\\\\.\\" + args[1];
    const ULONGLONG deadline = GetTickCount64() + 10000;
    HANDLE port = INVALID_HANDLE_VALUE;
    for (;;) {
        port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (port != INVALID_HANDLE_VALUE && GetCommState(port, &dcb)) break;
        const DWORD error = GetLastError();
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        if (GetTickCount64() >= deadline)
            return Fail("cannot hold " + path + ": error " + std::to_string(error));
        Sleep(20);
    }
    std::printf("holding %s for %lu s\n", args[1].c_str(), seconds);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds * 1000));
    CloseHandle(port);
    return 0;
}

void PrintConfig(const std::string& name, const sim::PortConfig& config)
{
    std::printf("%s: chip 0x%04X, mode %s, delay %u ms, modem %s, boot %u ms", name.c_str(),
                config.chip, sim::ModeName(config.mode), config.delayMs,
                sim::ModemModeName(config.modem), config.bootMs);
    if (config.modem == sim::ModemMode::Late)
        std::printf(", ignores %u command lines", config.lateCommands);
    if (config.modem == sim::ModemMode::Hang)
        std::printf(" %u command lines", config.hangAfter);
    if (config.paceBytes != 0) std::printf(", sends %u bytes every %u ms", config.paceBytes, config.paceMs);
    if (config.mode == sim::Mode::Chaos)
        std::printf(", chaos seed %u: refuses %u%%, leaves pending %u%%, delays %u%%", config.chaosSeed,
                    config.chaosRefusePercent, config.chaosPendingPercent, config.chaosDelayPercent);
    const auto text = [](const std::string& bytes) {
        return sim::LineText(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    if (!config.banner.empty()) std::printf(", banner \"%s\"", text(config.banner).c_str());
    if (!config.afterAnswer.empty()) std::printf(", after each answer \"%s\"", text(config.afterAnswer).c_str());
    std::printf(", USB %04X:%04X", config.usbVendorId ? config.usbVendorId : KELVSIM_USB_VENDOR_ID,
                config.usbProductId ? config.usbProductId : KELVSIM_USB_PRODUCT_ID);
    if (config.noSerial) {
        std::printf(", no serial number");
    } else {
        std::string serial = config.serialNumber.empty() ? KELVSIM_DEFAULT_SERIAL_PREFIX + name
                                                         : config.serialNumber;
        for (char& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::printf(", serial number %s", serial.c_str());
    }
    std::printf("\n");
}

std::string YesNo(bool value) { return value ? "on" : "off"; }

// Whether the port opens for a program now: the open, then a request only its
// owner gets answered (the platform hands out a handle even for a refused open).
int OpenPort(const std::string& name)
{
    const std::string path = "\\\\.\\" + name;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return Fail("cannot open " + path + ": error " + std::to_string(GetLastError()));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool answered = GetCommState(port, &dcb) != FALSE;
    const DWORD lastError = GetLastError();
    CloseHandle(port);
    if (!answered) return Fail(path + " opened but its line settings were refused: error " + std::to_string(lastError));
    std::printf("%s: opened and closed\n", name.c_str());
    return 0;
}

void PrintLine(const sim::LineState& line)
{
    static const char* const kParity[] = {"none", "odd", "even", "mark", "space"};
    static const char* const kStop[] = {"1", "1.5", "2"};
    std::printf("open:         %s", line.open ? "yes" : "no");
    if (line.open) std::printf(" (process %u)", line.ownerProcessId);
    std::printf("\nbaud:         %u\n", line.baud);
    std::printf("data bits:    %u\n", line.dataBits);
    std::printf("parity:       %s\n", line.parity < 5 ? kParity[line.parity] : "?");
    std::printf("stop bits:    %s\n", line.stopBits < 3 ? kStop[line.stopBits] : "?");
    std::printf("handshake:    ControlHandShake=0x%08X FlowReplace=0x%08X XonLimit=%d XoffLimit=%d\n",
                line.controlHandShake, line.flowReplace, line.xonLimit, line.xoffLimit);
    std::printf("DTR:          %s\nRTS:          %s\n", YesNo(line.dtr).c_str(), YesNo(line.rts).c_str());
    std::printf("time-outs:    read interval=0x%08X read multiplier=%u read constant=%u "
                "write multiplier=%u write constant=%u\n",
                line.readIntervalTimeout, line.readTotalTimeoutMultiplier,
                line.readTotalTimeoutConstant, line.writeTotalTimeoutMultiplier,
                line.writeTotalTimeoutConstant);
    std::printf("event mask:   0x%08X\n", line.waitMask);
    std::printf("events seen:  0x%08X\n", line.eventHistory);
    std::printf("in queue:     %u bytes\n", line.inQueue);
    std::printf("out queue:    %u bytes\n", line.outQueue);
    std::printf("modem:        %s\n", sim::ModemStateName(line.modemState));
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) return UsageError("no command given");
    const std::string& command = args[0];
    if (command == "wait") return Wait(args);
    if (command == "hold") return Hold(args);
    if (command == "-h" || command == "--help" || command == "help") {
        std::printf("%s", kUsage);
        return 0;
    }

    const bool takesName = command != "list";
    if (takesName && args.size() < 2) return UsageError(command + " needs a port name");
    const std::string name = takesName ? args[1] : std::string();
    const bool takesOptions = command == "add" || command == "set";
    const std::size_t expected = command == "peek" ? 4u : command == "say" ? 3u : takesName ? 2u : 1u;
    if (!takesOptions && args.size() != expected) {
        if (command != "add" && command != "set" && command != "remove" && command != "list" &&
            command != "log" && command != "diagram" && command != "line" && command != "peek" &&
            command != "clear" && command != "say" && command != "open")
            return UsageError("unknown command \"" + command + "\"");
        return UsageError("wrong number of arguments for " + command);
    }

    if (command == "open") return OpenPort(name);

    sim::Client client;
    std::string error;
    if (!client.Open(&error)) return Fail(error);

    if (command == "add" || command == "set") {
        sim::PortConfig config;
        if (command == "set") {
            std::optional<sim::PortConfig> current = client.GetPortConfig(name, &error);
            if (!current) return Fail(error);
            config = *current;
        }
        if (!ParseOptions(args, 2, command == "add", &config, &error)) return UsageError(error);
        bool ok = command == "add" ? client.AddPort(name, config, &error)
                                   : client.SetPortConfig(name, config, &error);
        if (!ok) return Fail(error);
        PrintConfig(name, config);
        return 0;
    }
    if (command == "remove") {
        bool ok = name == "--all" ? client.RemoveAllPorts(&error) : client.RemovePort(name, &error);
        return ok ? 0 : Fail(error);
    }
    if (command == "list") {
        std::optional<std::vector<std::string>> names = client.ListPorts(&error);
        if (!names) return Fail(error);
        for (const std::string& port : *names) {
            std::optional<sim::PortConfig> config = client.GetPortConfig(port, &error);
            if (!config) return Fail(error);
            PrintConfig(port, *config);
        }
        return 0;
    }
    if (command == "log" || command == "diagram") {
        std::optional<std::vector<sim::Event>> events = client.ReadEvents(name, &error);
        if (!events) return Fail(error);
        if (command == "diagram") {
            std::printf("%s", sim::RenderTimingDiagram(*events).c_str());
        } else {
            for (const sim::Event& event : *events) std::printf("%s\n", sim::FormatEvent(event).c_str());
        }
        return 0;
    }
    if (command == "line") {
        std::optional<sim::LineState> line = client.ReadLineState(name, &error);
        if (!line) return Fail(error);
        PrintLine(*line);
        return 0;
    }
    if (command == "peek") {
        unsigned long block = 0;
        unsigned long reg = 0;
        if (!ParseNumber(args[2], 255, &block) || !ParseNumber(args[3], 255, &reg))
            return UsageError("peek takes a block and a register, each 0 to 255");
        std::optional<std::uint16_t> value = client.PeekRegister(
            name, static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(reg), &error);
        if (!value) return Fail(error);
        std::printf("0x%04X\n", *value);
        return 0;
    }
    if (command == "clear") return client.ClearEvents(name, &error) ? 0 : Fail(error);
    if (command == "say") {
        std::string text;
        if (!ParseText(args[2], &text, &error)) return UsageError(error);
        return client.ModemSay(name, text, &error) ? 0 : Fail(error);
    }
    return UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Run(args);
}
