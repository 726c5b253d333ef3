#include "check_command.h"

#include "check_verdict.h"
#include "modem_check.h"

#include <exception>

namespace kelvrane {

int CheckModemCommand(const CommandRequest& request, const LineOutput& output) {
    CheckReport report;
    try {
        report = CheckModemAt(request.portName,
                              request.timeoutSeconds.value_or(kCheckDefaultTimeoutSeconds));
    } catch (const std::exception& error) {
        // Whatever stopped the check, it could not decide: UNKNOWN, never
        // the other commands' internal-error code.
        report.outcome = CheckOutcome::Undecided;
        report.text = std::string("could not be checked: an unexpected internal error: ") + error.what();
    }
    output.out(PluginLine(request.portName, report));
    return PluginCode(report.outcome);
}

}  // namespace kelvrane
