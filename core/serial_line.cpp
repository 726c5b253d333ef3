#include "serial_line.h"

#include "overlapped_wait.h"

#include <memory>
#include <vector>

namespace kelvrane {

namespace {

// What the driver may still write into while the request is outstanding, in
// one heap block that a request which never comes back leaves behind.
struct InFlightTransfer {
    OVERLAPPED overlapped{};
    std::vector<char> buffer;
};

LineResult Transfer(HANDLE port, bool write, InFlightTransfer& request, DWORD timeoutMs,
                    bool* stuck) {
    LineResult result;
    *stuck = false;
    request.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (request.overlapped.hEvent == nullptr) {
        result.error = GetLastError();
        return result;
    }
    const DWORD size = static_cast<DWORD>(request.buffer.size());
    DWORD bytes = 0;
    BOOL done = write ? WriteFile(port, request.buffer.data(), size, &bytes, &request.overlapped)
                      : ReadFile(port, request.buffer.data(), size, &bytes, &request.overlapped);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    bool overran = false;
    if (!done && error == ERROR_IO_PENDING) {
        const Completion completion =
            AwaitOverlapped(port, request.overlapped, timeoutMs, kLineCancelTimeoutMs);
        if (completion == Completion::Stuck) {
            // As with register requests: the block stays with the driver.
            *stuck = true;
            result.error = ERROR_TIMEOUT;
            return result;
        }
        overran = completion == Completion::Cancelled;
        done = GetOverlappedResult(port, &request.overlapped, &bytes, FALSE);
        error = done ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(request.overlapped.hEvent);
    result.bytes = bytes;
    result.ok = done != FALSE;
    result.error = overran ? static_cast<DWORD>(ERROR_TIMEOUT) : error;
    return result;
}

}  // namespace

LineResult WriteToLine(HANDLE port, const std::string& bytes, DWORD timeoutMs) {
    auto request = std::make_unique<InFlightTransfer>();
    request->buffer.assign(bytes.begin(), bytes.end());
    bool stuck = false;
    LineResult result = Transfer(port, true, *request, timeoutMs, &stuck);
    if (stuck) {
        static_cast<void>(request.release());
    }
    if (result.ok && result.bytes != bytes.size()) {
        result.ok = false;
        result.error = ERROR_WRITE_FAULT;
    }
    return result;
}

LineResult ReadFromLine(HANDLE port, std::string* text, DWORD capacity, DWORD timeoutMs) {
    auto request = std::make_unique<InFlightTransfer>();
    request->buffer.assign(capacity, '\0');
    bool stuck = false;
    LineResult result = Transfer(port, false, *request, timeoutMs, &stuck);
    if (stuck) {
        static_cast<void>(request.release());
        return result;
    }
    if (result.ok) {
        text->append(request->buffer.data(), result.bytes);
    }
    return result;
}

bool ClearReceived(HANDLE port, DWORD* error) {
    if (PurgeComm(port, PURGE_RXCLEAR)) {
        return true;
    }
    *error = GetLastError();
    return false;
}

}  // namespace kelvrane
