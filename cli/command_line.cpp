#include "command_line.h"

#include "end_request_watch.h"
#include "process_output.h"

#include "com_port.h"
#include "hex_text.h"
#include "modem_ready.h"
#include "modem_reset.h"
#include "port_discovery.h"
#include "uart_registers.h"
#include "wait_ready.h"

#include <algorithm>
#include <optional>

namespace kelvrane {

namespace {

// ---------------------------------------------------------------------------
// Arguments

enum class Command { Help, List, Reset };

struct CommandRequest {
    Command command = Command::Help;
    std::string portName;
    DWORD lowHoldMs = 0;
    DWORD waitReadySeconds = 0;  // 0: no /wait-ready
};

struct ParsedArguments {
    std::optional<CommandRequest> request;
    std::string error;  // set when request is empty
};

std::string Lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The switch's name without its leading '/' or '-', lowercased; empty for an
// argument that is not a switch.
std::string SwitchName(const std::string& argument) {
    if (argument.size() < 2 || !IsSwitch(argument)) return std::string();
    return Lowercase(argument.substr(1));
}

// A whole number up to max, digits only: a sign, a fraction or a unit is
// refused rather than read as something the caller did not mean.
std::optional<DWORD> ParseWholeNumber(const std::string& text, DWORD max) {
    if (text.empty()) return std::nullopt;
    DWORD value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<DWORD>(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

ParsedArguments BadArguments(std::string error) {
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return BadArguments("No command given.");
    // Help wins over everything else on the line, so "/reset /?" explains
    // /reset instead of complaining about it.
    for (const std::string& argument : arguments) {
        if (SwitchName(argument) == "?") return ParsedArguments{CommandRequest{}, std::string()};
    }

    std::optional<Command> command;
    std::string portName;
    std::optional<DWORD> lowHoldMs;
    std::optional<DWORD> waitReadySeconds;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string name = SwitchName(argument);
        const bool hasValue = i + 1 < arguments.size() && SwitchName(arguments[i + 1]).empty();
        if (name == "list" || name == "reset") {
            if (command) return BadArguments("Give only one of /list and /reset.");
            command = name == "list" ? Command::List : Command::Reset;
            if (*command == Command::Reset) {
                if (!hasValue || arguments[i + 1].empty())
                    return BadArguments("/reset needs a port name, e.g. /reset COM5.");
                portName = arguments[++i];
            }
        } else if (name == "low-ms") {
            if (lowHoldMs) return BadArguments("/low-ms is given more than once.");
            if (!hasValue)
                return BadArguments("/low-ms needs a number of milliseconds from 0 to " +
                                    std::to_string(kModemResetMaxLowHoldMs) + ".");
            lowHoldMs = ParseWholeNumber(arguments[++i], kModemResetMaxLowHoldMs);
            if (!lowHoldMs)
                return BadArguments("/low-ms needs a whole number of milliseconds from 0 to " +
                                    std::to_string(kModemResetMaxLowHoldMs) + ", not \"" +
                                    arguments[i] + "\".");
        } else if (name == "wait-ready") {
            const std::string range = "from 1 to " + std::to_string(kModemReadyMaxSeconds);
            if (waitReadySeconds) return BadArguments("/wait-ready is given more than once.");
            if (!hasValue) return BadArguments("/wait-ready needs a number of seconds " + range + ".");
            waitReadySeconds = ParseWholeNumber(arguments[++i], kModemReadyMaxSeconds);
            if (!waitReadySeconds || *waitReadySeconds == 0)
                return BadArguments("/wait-ready needs a whole number of seconds " + range +
                                    ", not \"" + arguments[i] + "\".");
        } else if (!name.empty()) {
            return BadArguments("Unknown switch \"" + argument + "\".");
        } else {
            return BadArguments("Unexpected argument \"" + argument + "\".");
        }
    }
    if (lowHoldMs && command != Command::Reset)
        return BadArguments("/low-ms goes only with /reset.");
    if (waitReadySeconds && command != Command::Reset)
        return BadArguments("/wait-ready goes only with /reset.");
    if (!command) return BadArguments("Give /list or /reset PORT.");

    CommandRequest request;
    request.command = *command;
    request.portName = portName;
    request.lowHoldMs = lowHoldMs.value_or(0);
    request.waitReadySeconds = waitReadySeconds.value_or(0);
    return ParsedArguments{request, std::string()};
}

void WriteUsage(const LineWriter& write) {
    const std::string maxHold = std::to_string(kModemResetMaxLowHoldMs);
    write("Usage: Kelvrane.exe [/list | /reset PORT [/low-ms N] [/wait-ready N] | /?]");
    write("  (no arguments)  Kelvrane.exe shows the Modem Reset dialog");
    write("  /list           print the present serial ports, one per line, in the dialog's order");
    write("  /reset PORT     reset the modem on PORT (e.g. COM5), printing one line per step");
    write("  /low-ms N       with /reset: hold GPIO 2 low for N ms (0 to " + maxHold +
          ") before releasing it");
    write("  /wait-ready N   with /reset: then send AT until the modem answers OK, for at most");
    write("                  N s (1 to " + std::to_string(kModemReadyMaxSeconds) +
          "), and print how long it took");
    write("  /?              print this text");
    write("Switches may start with / or - and are not case-sensitive.");
    write("Exit codes: 0 done; 2 bad arguments; 3 the port cannot be opened or configured;");
    write("  4 a register request was refused or timed out (every write is still tried);");
    write("  5 the writes were accepted but GPIO 2 reads back low; 6 listing the ports failed;");
    write("  7 the reset was told to end (Ctrl+C, console closed, log-off) and finished early;");
    write("  8 a result line could not be written; 9 an unexpected internal error;");
    write("  10 /wait-ready: the modem did not answer OK in time; 11 it answered only ERROR.");
}

// ---------------------------------------------------------------------------
// /list

// The dialog's port list is a sorted combo box, which orders its entries by a
// case-insensitive comparison of the user's locale (COM10 before COM3);
// lstrcmpiA is that comparison, so both show the same order.
void SortLikeThePortList(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
}

int ListPorts(const CommandLineOutput& output) {
    PortDiscovery found = DiscoverSerialPorts();
    SortLikeThePortList(found.names);
    for (const std::string& name : found.names) output.out(name);
    if (!found.error.empty()) {
        output.err("Listing the serial ports stopped early: " + found.error);
        return kExitDiscoveryFailed;
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// /reset

std::string Hex16(std::uint16_t value) {
    return "0x" + HexText(value, 4, HexCase::Upper);
}

const char* GpioRegisterName(std::uint16_t reg) {
    switch (reg) {
    case kGpioDirectionRegister: return "GPIO direction";
    case kGpioSetRegister: return "GPIO set";
    case kGpioClearRegister: return "GPIO clear";
    case kGpioStateRegister: return "GPIO state";
    default: return "register";
    }
}

std::string LineSettingsText() {
    const DCB dcb = ComLineSettings();
    // Only what ComLineSettings can hold today: no parity, one stop bit.
    return std::to_string(dcb.BaudRate) + " baud, " + std::to_string(dcb.ByteSize) +
           " data bits, " + (dcb.Parity == NOPARITY ? "no parity" : "parity") + ", " +
           (dcb.StopBits == ONESTOPBIT ? "1 stop bit" : "2 stop bits");
}

int ResetModem(const CommandRequest& request, const CommandLineOutput& output) {
    const std::string& portName = request.portName;
    const std::string prefix = portName + ": ";
    // Told to end, the reset still makes its remaining writes, without the
    // rest of its hold, and winds down: the modem is never left held.
    EndRequestWatch endRequests;

    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) {
        output.err(prefix + DescribePortOpenFailure(portName, opened));
        return kExitPortFailed;
    }
    int exitCode = kExitOk;
    {
        const ComPortHandle port(opened.handle);
        output.out(prefix + "opened " + ComDevicePath(portName) + " (" + LineSettingsText() + ")");

        RegResult probe;
        const bool blockWrites = ProbeBlockWrites(port.get(), &probe);
        if (probe.ok()) {
            output.out(prefix + "chip probe: register " + std::to_string(kChipProbeRegister) +
                       " in block " + std::to_string(kChipProbeBlock) + " reads " +
                       Hex16(probe.value) + ", writes go out as " +
                       (blockWrites ? "block requests" : "wide requests above register 255"));
        } else {
            // As in the dialog, a failed probe leaves block writes off and the
            // reset goes on.
            output.err(prefix + "chip probe: " +
                       DescribeRegFailure(false, kChipProbeRegister, kChipProbeBlock, probe));
            exitCode = kExitRegisterFailed;
        }

        ModemResetOptions options;
        options.lowHoldMs = request.lowHoldMs;
        options.cutHoldShort = endRequests.StopEvent();
        options.onStep = [&](std::size_t step, const RegWrite& write, const RegResult& result) {
            if (step == kModemResetReleaseStep && endRequests.Request() != EndRequest::None &&
                request.lowHoldMs > 0) {
                output.out(prefix + "told to end (" + EndRequestText(endRequests.Request()) +
                           "): the hold was cut short and GPIO " +
                           std::to_string(kModemResetPin) + " released");
            }
            const std::string stepText = "step " + std::to_string(step + 1) + " of " +
                                         std::to_string(kModemResetSequence.size()) + ": ";
            if (result.ok()) {
                output.out(prefix + stepText + "wrote " + Hex16(write.value) + " to register " +
                           std::to_string(write.reg) + " in block " +
                           std::to_string(write.block) + " (" + GpioRegisterName(write.reg) +
                           ")");
            } else {
                output.err(prefix + stepText +
                           DescribeRegFailure(true, write.reg, write.block, result));
            }
            // The hold is waited inside RunModemReset just before the release.
            if (step + 1 == kModemResetReleaseStep && request.lowHoldMs > 0) {
                output.out(prefix + "holding GPIO " + std::to_string(kModemResetPin) + " low for " +
                           std::to_string(request.lowHoldMs) + " ms");
            }
        };
        const ModemResetReport report = RunModemReset(port.get(), blockWrites, options);
        if (!report.ok()) {
            output.err(prefix + "the modem reset did not complete: " +
                       std::to_string(report.failures()) + " of " +
                       std::to_string(report.steps.size()) + " writes failed");
            exitCode = kExitRegisterFailed;
        }

        bool high = false;
        RegResult state;
        const std::string pinName = "GPIO " + std::to_string(kModemResetPin);
        if (ReadModemResetPin(port.get(), blockWrites, &high, &state)) {
            output.out(prefix + pinName + " is " + (high ? "high" : "low") + " (register " +
                       std::to_string(kGpioStateRegister) + " in block " +
                       std::to_string(kGpioBlock) + " reads " + Hex16(state.value) + ")");
            if (!high && exitCode == kExitOk) {
                output.err(prefix + pinName +
                           " reads low after the reset: the modem may still be held in reset");
                exitCode = kExitResetPinLow;
            }
        } else {
            output.err(prefix + "reading " + pinName + ": " +
                       DescribeRegFailure(false, kGpioStateRegister, kGpioBlock, state));
            exitCode = kExitRegisterFailed;
        }

        if (request.waitReadySeconds > 0 && exitCode != kExitOk) {
            output.err(prefix + "not waiting for the modem: the reset itself failed");
        } else if (request.waitReadySeconds > 0) {
            exitCode = WaitForModemAndReport(port.get(), prefix, request.waitReadySeconds,
                                             report.releaseSentUs, endRequests.StopEvent(), output);
        }
    }  // the port winds down here, with the dialog's sequence
    output.out(prefix + "closed");
    const EndRequest endRequest = endRequests.Request();
    if (endRequest != EndRequest::None) {
        output.err(prefix + "the reset was told to end (" + EndRequestText(endRequest) +
                   ") and finished early");
        // A failure says more about the modem than the interruption does.
        if (exitCode == kExitOk) exitCode = kExitInterrupted;
    }
    endRequests.Finish();
    return exitCode;
}

int RunCommand(const std::vector<std::string>& arguments, const CommandLineOutput& output) {
    const ParsedArguments parsed = ParseArguments(arguments);
    if (!parsed.request) {
        output.err(parsed.error);
        WriteUsage(output.err);
        return kExitBadArguments;
    }
    switch (parsed.request->command) {
    case Command::Help:
        WriteUsage(output.out);
        return kExitOk;
    case Command::List:
        return ListPorts(output);
    case Command::Reset:
        return ResetModem(*parsed.request, output);
    }
    return kExitBadArguments;
}

int ReportInternalError(const CommandLineOutput& output, const char* what) noexcept {
    try {
        output.err(std::string("The command stopped on an unexpected internal error: ") + what);
    } catch (...) {
        // Standard error fails too: the exit code alone reports.
    }
    return kExitInternalError;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, const CommandLineOutput& output) {
    // Nothing escapes into the runtime's abort(), whose exit code 3 would
    // tell a script that the port cannot be opened.
    try {
        return RunCommand(arguments, output);
    } catch (const std::exception& error) {
        return ReportInternalError(output, error.what());
    } catch (...) {
        return ReportInternalError(output, "an exception of an unknown kind");
    }
}

int RunProcessCommandLine(const std::vector<std::string>& arguments) {
    ProcessOutput output;
    return output.ExitCode(RunCommandLine(arguments, output.Writers()));
}

}  // namespace kelvrane
