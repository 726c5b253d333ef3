#include "reset_command.h"

#include "end_request_guard.h"
#include "port_argument.h"
#include "wait_ready.h"

#include "com_port.h"
#include "hex_text.h"
#include "modem_reset.h"
#include "pin_release.h"
#include "uart_registers.h"

namespace kelvrane {

namespace {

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

int PortArgumentExitCode(PortArgumentFailure failure) {
    switch (failure) {
    case PortArgumentFailure::NotAPort: return kExitBadArguments;
    case PortArgumentFailure::DiscoveryFailed: return kExitDiscoveryFailed;
    default: return kExitPortFailed;
    }
}

const std::string kPinName = "GPIO " + std::to_string(kModemResetPin);

// The chip probe and its line; a failed probe leaves block writes off and the
// reset goes on, as in the dialog. Sets *exitCode on a failure.
bool ProbeAndReport(HANDLE port, const std::string& prefix, const LineOutput& output,
                    int* exitCode) {
    RegResult probe;
    const bool blockWrites = ProbeBlockWrites(port, &probe);
    if (probe.ok()) {
        output.out(prefix + "chip probe: register " + std::to_string(kChipProbeRegister) +
                   " in block " + std::to_string(kChipProbeBlock) + " reads " +
                   Hex16(probe.value) + ", writes go out as " +
                   (blockWrites ? "block requests" : "wide requests above register 255"));
    } else {
        output.err(prefix + "chip probe: " +
                   DescribeRegFailure(false, kChipProbeRegister, kChipProbeBlock, probe));
        *exitCode = kExitRegisterFailed;
    }
    return blockWrites;
}

// One line per write as it is made, and the hold when it starts.
ModemResetStepObserver StepLines(const std::string& prefix, std::uint32_t lowHoldMs,
                                 const EndRequestGuard& endRequests,
                                 const LineOutput& output) {
    return [&prefix, lowHoldMs, &endRequests, &output](std::size_t step, const RegWrite& write,
                                                        const ModemResetReport& report) {
        if (step == kModemResetReleaseStep && report.holdCutShort) {
            output.out(prefix + "told to end (" + EndRequestText(endRequests.Request()) +
                       "): the hold was cut short and the release written");
        }
        const RegResult& result = report.steps[step];
        const std::string stepText = "step " + std::to_string(step + 1) + " of " +
                                     std::to_string(kModemResetSequence.size()) + ": ";
        if (result.ok()) {
            output.out(prefix + stepText + "wrote " + Hex16(write.value) + " to register " +
                       std::to_string(write.reg) + " in block " + std::to_string(write.block) +
                       " (" + GpioRegisterName(write.reg) + ")");
        } else {
            output.err(prefix + stepText + DescribeRegFailure(true, write.reg, write.block, result));
        }
        // The hold is waited inside RunModemReset just before the release.
        if (step == kModemResetClearStep && lowHoldMs > 0) {
            output.out(prefix + "holding " + kPinName + " low for " + std::to_string(lowHoldMs) +
                       " ms");
        }
    };
}

// Reads the pin back; the exit code it gives (kExitOk when it reads high).
int ReadBackAndReport(HANDLE port, bool blockWrites, const std::string& prefix,
                      const LineOutput& output) {
    bool high = false;
    RegResult state;
    if (!ReadModemResetPin(port, blockWrites, &high, &state)) {
        output.err(prefix + "reading " + kPinName + ": " +
                   DescribeRegFailure(false, kGpioStateRegister, kGpioBlock, state));
        return kExitRegisterFailed;
    }
    output.out(prefix + kPinName + " is " + (high ? "high" : "low") + " (register " +
               std::to_string(kGpioStateRegister) + " in block " + std::to_string(kGpioBlock) +
               " reads " + Hex16(state.value) + ")");
    if (high) return kExitOk;
    output.err(prefix + kPinName + " reads low after the reset: the modem may still be held in reset");
    return kExitResetPinLow;
}

}  // namespace

int ResetModem(const CommandRequest& request, const LineOutput& output) {
    // Told to end, the reset does only what keeps the modem from being left
    // held (RunModemReset), then winds down, leaving out what can wait
    // (docs/scripted-use.md). Armed before the port is looked for: finding a
    // serial number takes a while, and Windows' own end would give its code.
    EndRequestGuard endRequests;
    const auto toldToEnd = [&endRequests] { return endRequests.Request() != EndRequest::None; };

    const ResolvedPort resolved = ResolvePortArgument(request.portName);
    if (!resolved.ok()) {
        output.err(resolved.line);
        return PortArgumentExitCode(resolved.failure);
    }
    if (!resolved.line.empty()) output.out(resolved.line);
    const std::string& portName = resolved.portName;
    const std::string prefix = portName + ": ";
    const std::uint32_t lowHoldMs = request.lowHoldMs.value_or(0);
    const std::uint32_t waitReadySeconds = request.waitReadySeconds.value_or(0);
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) {
        output.err(prefix + DescribePortOpenFailure(portName, opened));
        return kExitPortFailed;
    }
    int exitCode = kExitOk;
    PinReleaseReport pinRelease;
    pinRelease.known = pinRelease.high = true;  // until a release is in doubt
    {
        const ComPortHandle port(opened.handle);
        output.out(prefix + "opened " + ComDevicePath(portName) + " (" + LineSettingsText() + ")");
        const bool blockWrites = !toldToEnd() && ProbeAndReport(port.get(), prefix, output, &exitCode);

        ModemResetOptions options;
        options.lowHoldMs = lowHoldMs;
        options.stop = endRequests.StopEvent();
        options.onStep = StepLines(prefix, lowHoldMs, endRequests, output);
        const ModemResetReport report = RunModemReset(port.get(), blockWrites, options);
        if (report.stepsMade() == 0) {
            output.out(prefix + "told to end (" + EndRequestText(endRequests.Request()) +
                       ") before the reset began: nothing was written");
        } else if (report.stepsMade() < kModemResetSequence.size()) {
            output.out(prefix + "told to end (" + EndRequestText(endRequests.Request()) +
                       ") part way: the release was written at once, the modem may not have "
                       "been reset");
        }
        if (report.failures() > 0) {
            output.err(prefix + "the modem reset did not complete: " +
                       std::to_string(report.failures()) + " of " +
                       std::to_string(report.stepsMade()) + " writes failed");
            exitCode = kExitRegisterFailed;
        }

        if (report.stepsMade() > 0 && (toldToEnd() || report.failures() > 0)) {
            // The release may be among what failed: the pin's level is read
            // back and the release written again while it reads low. Told to
            // end, within a short budget.
            pinRelease = ReleaseModemResetPin(port.get(), blockWrites, kPinReleaseRetries,
                                              toldToEnd() ? kPinReleaseBudgetWhenEndingMs : kPinReleaseBudgetMs);
            if (pinRelease.released()) {
                output.out(prefix + PinReleaseText(pinRelease));
            } else {
                exitCode = kExitPinLeftLow;
            }
        } else if (!toldToEnd()) {
            const int readBack = ReadBackAndReport(port.get(), blockWrites, prefix, output);
            if (exitCode == kExitOk || readBack == kExitRegisterFailed) exitCode = readBack;
        }
        if (waitReadySeconds > 0 && exitCode != kExitOk) {
            output.err(prefix + "not waiting for the modem: the reset itself failed");
        } else if (waitReadySeconds > 0 && !toldToEnd()) {
            exitCode = WaitForModemAndReport(port.get(), prefix, waitReadySeconds,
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
    // The last word, so that nobody reads past it: the modem is held.
    if (!pinRelease.released()) {
        output.err(prefix + kPinName + " is left low: " + PinReleaseText(pinRelease) +
                   "; the modem is held in reset until the release is written");
    }
    endRequests.Finish();
    return exitCode;
}

}  // namespace kelvrane
