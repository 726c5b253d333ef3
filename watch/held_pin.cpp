#include "held_pin.h"

#include "modem_wait.h"

#include "port_argument.h"

#include "com_port.h"
#include "modem_reset.h"
#include "overlapped_wait.h"
#include "pin_release.h"
#include "uart_registers.h"

namespace kelvrane {

HeldPinRelease ReleaseHeldPin(const std::string& portArgument, std::uint32_t waitSeconds, HANDLE stop,
                              WatchLog& log) {
    HeldPinRelease result;
    const ResolvedPort resolved = ResolvePortArgument(portArgument);
    if (!resolved.ok()) return result;
    const std::string& portName = resolved.portName;
    const PortOpenResult opened = OpenComPort(portName);
    if (!opened.ok()) return result;  // the check says what is wrong with the port
    const ComPortHandle port(opened.handle);
    const RegResult direction = ReadUartRegister(port.get(), kGpioDirectionRegister, kGpioBlock, false);
    bool high = true;
    if (!direction.ok() || (direction.value & kModemResetPinMask) == 0 ||
        !ReadModemResetPin(port.get(), false, &high) || high)
        return result;
    const PinReleaseReport release = ReleaseModemResetPin(port.get(), false);
    if (!release.released()) {
        log.Write({WatchEventKind::PinHeldLow,
                   portName + ": GPIO 2 is an output held low and could not be released: " +
                       PinReleaseText(release, PinNamed::Gpio2, EarlierRelease::None) +
                       ": the modem is held in reset; trying again at the next check"});
        result.held = HeldPin::StillLow;
        return result;
    }
    log.Write({WatchEventKind::PinReleased,
               portName + ": GPIO 2 was found held low (an output reading low, as a reset ended "
                          "outright leaves it): released it, GPIO 2 reads high; waiting up to " +
                   WatchSecondsText(waitSeconds) + " for the modem as after a reset"});
    result.held = HeldPin::Released;
    result.outcome = WaitForModemAndLog(port.get(), portName, waitSeconds, MonotonicMicroseconds(), stop, log);
    return result;
}

bool MakeSureReleased(HANDLE port, bool blockWrites, const std::string& portName, const std::string& what,
                      bool ending, WatchLog& log) {
    const PinReleaseReport release =
        ReleaseModemResetPin(port, blockWrites, kPinReleaseRetries,
                             ending ? kPinReleaseBudgetWhenEndingMs : kPinReleaseBudgetMs);
    if (release.released()) {
        log.Write({WatchEventKind::ResetFailed,
                   portName + ": " + what + ": GPIO 2 released (" + PinReleaseText(release, PinNamed::It) + ")"});
        return true;
    }
    log.Write({WatchEventKind::PinHeldLow,
               portName + ": " + what + ": " + PinReleaseText(release) + ": the modem is held in reset"});
    return false;
}

}  // namespace kelvrane
