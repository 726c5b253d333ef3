#include "sim_test_fixture.h"

#include <algorithm>

namespace simtest {

void Handle::Reset()
{
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

struct PendingRequest::InFlight {
    OVERLAPPED overlapped{};
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
};

PendingRequest::PendingRequest(HANDLE port, DWORD code, std::vector<std::uint8_t> input,
                               DWORD outputSize)
    : port_(port), state_(new InFlight)
{
    state_->input = std::move(input);
    state_->output.assign(outputSize, 0);
    state_->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(port, code, state_->input.empty() ? nullptr : state_->input.data(),
                              static_cast<DWORD>(state_->input.size()),
                              state_->output.empty() ? nullptr : state_->output.data(), outputSize,
                              &bytes, &state_->overlapped);
    DWORD error = ok ? 0 : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
        startedPending_ = true;
        return;
    }
    // Completed at once, successfully or not.
    finished_ = true;
    immediate_.ok = ok != FALSE;
    immediate_.error = error;
    immediate_.bytes = bytes;
    immediate_.output.assign(state_->output.begin(),
                             state_->output.begin() + static_cast<std::ptrdiff_t>(std::min<DWORD>(bytes, outputSize)));
}

PendingRequest::~PendingRequest()
{
    if (!finished_) {
        CancelIoEx(port_, &state_->overlapped);
        if (WaitForSingleObject(state_->overlapped.hEvent, 5000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "a request still runs after being cancelled; its buffers are leaked";
            return;
        }
    }
    CloseHandle(state_->overlapped.hEvent);
    delete state_;
}

OVERLAPPED* PendingRequest::overlapped() { return &state_->overlapped; }

bool PendingRequest::Done() const
{
    return finished_ || WaitForSingleObject(state_->overlapped.hEvent, 0) == WAIT_OBJECT_0;
}

Reply PendingRequest::Wait(DWORD timeoutMs)
{
    if (finished_ && !startedPending_) return immediate_;
    Reply reply;
    if (WaitForSingleObject(state_->overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
        reply.error = WAIT_TIMEOUT;
        return reply;
    }
    finished_ = true;
    DWORD bytes = 0;
    reply.ok = GetOverlappedResult(port_, &state_->overlapped, &bytes, FALSE) != FALSE;
    reply.error = reply.ok ? 0 : GetLastError();
    reply.bytes = bytes;
    reply.output.assign(state_->output.begin(),
                        state_->output.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes, state_->output.size())));
    return reply;
}

void SimFixture::SetUp()
{
    std::string error;
    ASSERT_TRUE(client_.Open(&error)) << error;
}

void SimFixture::TearDown()
{
    for (const std::string& name : added_) {
        std::string error;
        EXPECT_TRUE(client_.RemovePort(name, &error)) << error;
    }
}

void SimFixture::AddPort(const std::string& name, const sim::PortConfig& config)
{
    std::string error;
    // A run that crashed may have left the port behind.
    auto existing = client_.ListPorts(&error);
    ASSERT_TRUE(existing) << error;
    if (std::find(existing->begin(), existing->end(), name) != existing->end())
        client_.RemovePort(name, nullptr);
    ASSERT_TRUE(client_.AddPort(name, config, &error)) << error;
    added_.push_back(name);
}

void SimFixture::SetMode(const std::string& name, sim::Mode mode, std::uint32_t delayMs)
{
    ChangeConfig(name, [&](sim::PortConfig& config) {
        config.mode = mode;
        config.delayMs = delayMs;
    });
}

void SimFixture::ChangeConfig(const std::string& name, const std::function<void(sim::PortConfig&)>& change)
{
    std::string error;
    auto config = client_.GetPortConfig(name, &error);
    ASSERT_TRUE(config) << error;
    change(*config);
    ASSERT_TRUE(client_.SetPortConfig(name, *config, &error)) << error;
}

std::vector<sim::Event> SimFixture::Events(const std::string& name)
{
    std::string error;
    auto events = client_.ReadEvents(name, &error);
    EXPECT_TRUE(events) << error;
    return events ? *events : std::vector<sim::Event>{};
}

sim::LineState SimFixture::Line(const std::string& name)
{
    std::string error;
    auto line = client_.ReadLineState(name, &error);
    EXPECT_TRUE(line) << error;
    return line ? *line : sim::LineState{};
}

void SimFixture::WaitUntilClosed(const std::string& name)
{
    std::string error;
    EXPECT_TRUE(client_.WaitUntilClosed(name, 10000, &error)) << error;
}

HANDLE OpenPort(const std::string& name)
{
    std::string path = "\\\\.\\" + name;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

Reply Request(HANDLE port, DWORD code, const std::vector<std::uint8_t>& input, DWORD outputSize)
{
    PendingRequest request(port, code, input, outputSize);
    return request.Wait(10000);
}

std::vector<std::uint8_t> BlockRequest(std::uint8_t reg, std::uint16_t value, std::uint8_t block)
{
    return {reg, 0, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8),
            block, 0};
}

std::vector<std::uint8_t> WideRequest(std::uint16_t reg, std::uint16_t value)
{
    return {static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

int ReadBlock(HANDLE port, std::uint8_t reg, std::uint8_t block)
{
    Reply reply = Request(port, KELVSIM_REG_READ_BLOCK, BlockRequest(reg, 0, block), 2);
    if (!reply.ok || reply.output.size() != 2) return -1;
    return reply.output[0] | reply.output[1] << 8;
}

bool WriteBlock(HANDLE port, std::uint8_t reg, std::uint16_t value, std::uint8_t block)
{
    return Request(port, KELVSIM_REG_WRITE_BLOCK, BlockRequest(reg, value, block), 0).ok;
}

DCB ProgramLineSettings()
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    return dcb;
}

COMMTIMEOUTS ProgramTimeouts()
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return timeouts;
}

std::vector<sim::Event> WithCode(const std::vector<sim::Event>& events, std::uint32_t code)
{
    std::vector<sim::Event> result;
    for (const sim::Event& event : events) {
        if (event.kind == sim::EventKind::Control && event.code == code) result.push_back(event);
    }
    return result;
}

}  // namespace simtest
