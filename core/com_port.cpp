#include "com_port.h"

// The shipped 32-bit program hands the system a 28-byte line settings record.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DCB) == 28, "serial settings record must be 28 bytes");
#endif

namespace kelvrane {

namespace {

// The fixed pauses of the wind-down: they give the driver time to finish
// anything the mask change started before pending I/O is cancelled, and
// time to finish the cancellation before the handle goes.
constexpr DWORD kWindDownPauseMs = 100;

PortOpenResult FailedOpen(PortOpenStep step, DWORD error) {
    PortOpenResult result;
    result.failedStep = step;
    result.error = error;
    return result;
}

}  // namespace

std::string ComDevicePath(const std::string& portName) {
    return "\\\\.\\" + portName;
}

DCB ComLineSettings() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    // Disabled holds the lines off: the modem must not see DTR or RTS.
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    return dcb;
}

COMMTIMEOUTS ComTimeouts() {
    COMMTIMEOUTS timeouts{};
    // MAXDWORD interval with zero totals: a read returns at once with what is
    // buffered instead of waiting for data.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return timeouts;
}

PortOpenResult OpenComPort(const std::string& portName) {
    const std::string path = ComDevicePath(portName);
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return FailedOpen(PortOpenStep::Open, GetLastError());
    }

    DCB dcb = ComLineSettings();
    if (!SetCommState(port, &dcb)) {
        const DWORD error = GetLastError();
        CloseHandle(port);
        return FailedOpen(PortOpenStep::LineSettings, error);
    }

    COMMTIMEOUTS timeouts = ComTimeouts();
    if (!SetCommTimeouts(port, &timeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(port);
        return FailedOpen(PortOpenStep::Timeouts, error);
    }

    PortOpenResult result;
    result.handle = port;
    return result;
}

void WindDownComPort(HANDLE port) {
    if (port == INVALID_HANDLE_VALUE) {
        return;
    }
    SetCommMask(port, 0);
    Sleep(kWindDownPauseMs);
    CancelIo(port);
    Sleep(kWindDownPauseMs);
    CloseHandle(port);
}

const char* PortOpenStepName(PortOpenStep step) {
    switch (step) {
    case PortOpenStep::None: return "none";
    case PortOpenStep::Open: return "open";
    case PortOpenStep::LineSettings: return "line settings";
    case PortOpenStep::Timeouts: return "time-outs";
    }
    return "unknown step";
}

std::string WindowsErrorText(DWORD error) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof(text), nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ')) {
        text[--length] = '\0';
    }
    const std::string code = "(error " + std::to_string(error) + ")";
    if (length == 0) {
        return std::string("Unknown error ") + code;
    }
    return std::string(text, length) + " " + code;
}

std::string DescribePortOpenFailure(const std::string& portName,
                                    const PortOpenResult& result) {
    const std::string path = ComDevicePath(portName);
    switch (result.failedStep) {
    case PortOpenStep::None:
        return std::string();
    case PortOpenStep::Open:
        return "Cannot open " + path + ": " + WindowsErrorText(result.error);
    case PortOpenStep::LineSettings:
        return "Cannot apply the line settings to " + path + ": " +
               WindowsErrorText(result.error);
    case PortOpenStep::Timeouts:
        return "Cannot apply the time-outs to " + path + ": " + WindowsErrorText(result.error);
    }
    return std::string();
}

ComPortHandle& ComPortHandle::operator=(ComPortHandle&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

HANDLE ComPortHandle::release() {
    HANDLE port = port_;
    port_ = INVALID_HANDLE_VALUE;
    return port;
}

void ComPortHandle::reset(HANDLE port) {
    HANDLE old = port_;
    port_ = port;
    WindDownComPort(old);
}

}  // namespace kelvrane
