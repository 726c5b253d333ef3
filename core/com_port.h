// Opening, configuring and winding down the COM port that the USB UART's
// vendor driver presents. Free of window code: callers decide how to report.
#pragma once

#include <windows.h>

#include <string>

namespace kelvrane {

// The step of opening a port that failed.
enum class PortOpenStep {
    None,          // nothing failed
    Open,          // CreateFileA
    LineSettings,  // SetCommState
    Timeouts,      // SetCommTimeouts
};

struct PortOpenResult {
    // The open, configured port, or INVALID_HANDLE_VALUE when a step failed
    // (the handle has then already been closed again).
    HANDLE handle = INVALID_HANDLE_VALUE;
    PortOpenStep failedStep = PortOpenStep::None;
    DWORD error = ERROR_SUCCESS;  // GetLastError() of the failed step

    bool ok() const { return handle != INVALID_HANDLE_VALUE; }
};

// "\\.\" followed by the name, e.g. \\.\COM5. The prefix lets names past COM9
// reach the device; an empty name gives the prefix alone, which never opens.
std::string ComDevicePath(const std::string& portName);

// The line settings every open applies: 115200 baud, 8 data bits, no parity,
// one stop bit, binary, no flow control, DTR and RTS held off.
DCB ComLineSettings();

// Reads return at once with whatever is buffered; no write time-outs.
COMMTIMEOUTS ComTimeouts();

// Opens the port exclusively for overlapped I/O and applies ComLineSettings()
// and ComTimeouts(). The port's current settings are not read first: the
// records replace them whole.
PortOpenResult OpenComPort(const std::string& portName);

// Winds an open port down in the fixed order: clear the event mask, wait
// 100 ms, cancel this thread's pending I/O, wait 100 ms, close. Results of
// those calls are not looked at. Does nothing for INVALID_HANDLE_VALUE.
void WindDownComPort(HANDLE port);

// "open", "line settings", "time-outs" (or "none").
const char* PortOpenStepName(PortOpenStep step);

// The system's text for a Windows error code, followed by the code itself,
// e.g. "The system cannot find the file specified. (error 2)".
std::string WindowsErrorText(DWORD error);

// One line saying which step failed for which port and why, for callers that
// report to a console or log; empty when the open succeeded.
std::string DescribePortOpenFailure(const std::string& portName,
                                    const PortOpenResult& result);

// Owns an open port's handle and winds the port down when it goes away.
// The dialog keeps a raw HANDLE instead; this is for the command line.
class ComPortHandle {
public:
    ComPortHandle() = default;
    explicit ComPortHandle(HANDLE port) : port_(port) {}
    ~ComPortHandle() { reset(); }

    ComPortHandle(const ComPortHandle&) = delete;
    ComPortHandle& operator=(const ComPortHandle&) = delete;
    ComPortHandle(ComPortHandle&& other) noexcept : port_(other.release()) {}
    ComPortHandle& operator=(ComPortHandle&& other) noexcept;

    HANDLE get() const { return port_; }
    bool valid() const { return port_ != INVALID_HANDLE_VALUE; }

    // Gives up ownership without winding the port down.
    HANDLE release();
    // Winds down the port held (if any) and takes ownership of another.
    void reset(HANDLE port = INVALID_HANDLE_VALUE);

private:
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

}  // namespace kelvrane
