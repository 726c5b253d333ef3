// /eventlog-install and /eventlog-remove: the watch's event source under the
// Application log (watch/event_log_source.h) registered to this program's
// file, or deleted. Writing under HKLM needs an administrator; a refusal
// says so.
#pragma once

#include "arguments.h"
#include "line_output.h"

namespace kelvrane {

// kExitOk when done (removing a source that is not there included);
// kExitEventSourceRefused otherwise, with why on output.err.
int InstallEventSourceCommand(const CommandRequest& request, const LineOutput& output);
int RemoveEventSourceCommand(const CommandRequest& request, const LineOutput& output);

}  // namespace kelvrane
