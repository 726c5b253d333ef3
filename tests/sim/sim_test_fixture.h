// Fixture of the simulated USB UART's tests: a connection to the driver,
// ports that are removed again after each test, and port handles opened the
// way the program opens them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hang_watchdog.h"
#include "sim_client.h"
#include "sim_protocol.h"

namespace simtest {

// A handle that is closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Reset();

private:
    HANDLE handle_;
};

// The result of one device request.
struct Reply {
    bool ok = false;
    DWORD error = 0;  // GetLastError when !ok
    DWORD bytes = 0;
    std::vector<std::uint8_t> output;
};

// A request in flight through an OVERLAPPED record.
class PendingRequest {
public:
    PendingRequest(HANDLE port, DWORD code, std::vector<std::uint8_t> input, DWORD outputSize);
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    bool startedPending() const { return startedPending_; }
    bool Done() const;
    // Waits at most timeoutMs for the result; ok=false, error=WAIT_TIMEOUT when it does not come.
    Reply Wait(DWORD timeoutMs);
    OVERLAPPED* overlapped();

private:
    // Kept on the heap and leaked if the request never ends, because the
    // device may still write into it.
    struct InFlight;
    HANDLE port_;
    InFlight* state_;
    bool startedPending_ = false;
    bool finished_ = false;
    Reply immediate_;
};

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a port that TearDown removes again.
    void AddPort(const std::string& name, const sim::PortConfig& config = {});
    void SetMode(const std::string& name, sim::Mode mode, std::uint32_t delayMs = 0);
    // Reads the port's config, lets change alter it and writes it back.
    void ChangeConfig(const std::string& name, const std::function<void(sim::PortConfig&)>& change);
    std::vector<sim::Event> Events(const std::string& name);
    sim::LineState Line(const std::string& name);
    // Waits until the device has seen the port's owner close it.
    void WaitUntilClosed(const std::string& name);

    HangWatchdog watchdog_;
    sim::Client client_;
    std::vector<std::string> added_;
};

// Opens \\.\<name> as the program does: read/write, not shared, overlapped.
HANDLE OpenPort(const std::string& name);

// One request through an OVERLAPPED record, waited for at most 10 s.
Reply Request(HANDLE port, DWORD code, const std::vector<std::uint8_t>& input, DWORD outputSize);

std::vector<std::uint8_t> BlockRequest(std::uint8_t reg, std::uint16_t value, std::uint8_t block);
std::vector<std::uint8_t> WideRequest(std::uint16_t reg, std::uint16_t value);
// Reads a register with the block request; -1 when the request fails.
int ReadBlock(HANDLE port, std::uint8_t reg, std::uint8_t block);
bool WriteBlock(HANDLE port, std::uint8_t reg, std::uint16_t value, std::uint8_t block);

// The program's line settings and time-outs.
DCB ProgramLineSettings();
COMMTIMEOUTS ProgramTimeouts();

// Only the records of one kind / code.
std::vector<sim::Event> WithCode(const std::vector<sim::Event>& events, std::uint32_t code);

}  // namespace simtest
