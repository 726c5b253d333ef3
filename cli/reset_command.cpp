#include "reset_command.h"

#include "end_request_watch.h"
#include "wait_ready.h"

#include "com_port.h"
#include "hex_text.h"
#include "modem_reset.h"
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

}  // namespace

int ResetModem(const CommandRequest& request, const CommandLineOutput& output) {
    const std::string& portName = request.portName;
    const std::string prefix = portName + ": ";
    const std::uint32_t lowHoldMs = request.lowHoldMs.value_or(0);
    const std::uint32_t waitReadySeconds = request.waitReadySeconds.value_or(0);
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
        options.lowHoldMs = lowHoldMs;
        options.cutHoldShort = endRequests.StopEvent();
        options.onStep = [&](std::size_t step, const RegWrite& write, const RegResult& result) {
            if (step == kModemResetReleaseStep && endRequests.Request() != EndRequest::None &&
                lowHoldMs > 0) {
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
            if (step + 1 == kModemResetReleaseStep && lowHoldMs > 0) {
                output.out(prefix + "holding GPIO " + std::to_string(kModemResetPin) + " low for " +
                           std::to_string(lowHoldMs) + " ms");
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

        if (waitReadySeconds > 0 && exitCode != kExitOk) {
            output.err(prefix + "not waiting for the modem: the reset itself failed");
        } else if (waitReadySeconds > 0) {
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
    endRequests.Finish();
    return exitCode;
}

}  // namespace kelvrane
