#include "check_command.h"

#include "bounded_check.h"
#include "check_verdict.h"

#include <exception>

namespace kelvrane {

int CheckModemCommand(const CommandRequest& request, const LineOutput& output) {
    CheckReport report;
    try {
        report = CheckModemWithin(request.portName,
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
