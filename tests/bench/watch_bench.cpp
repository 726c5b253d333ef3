// The watch over many checks at a short period against the simulated modem:
// prints the process's handle count and memory as it goes, so that growth
// shows. Not a test: it asserts nothing and takes as long as it takes.
//   watch_bench.exe [CHECKS]     (default 10000; WINEPREFIX with the simulated USB UART)
#include "watch_loop.h"

#include "process_handles.h"
#include "sim_client.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kPort[] = "COM96";

void PrintFigures(std::uint64_t checks, ULONGLONG startMs) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    const auto handles = testing_support::CountProcessHandles(GetCurrentProcessId());
    std::printf("%8llu checks  %7llu s  handles %4lld  private %7llu KiB  working set %7llu KiB\n",
                static_cast<unsigned long long>(checks),
                static_cast<unsigned long long>((GetTickCount64() - startMs) / 1000u),
                handles ? static_cast<long long>(*handles) : -1LL,
                static_cast<unsigned long long>(memory.PagefileUsage / 1024u),
                static_cast<unsigned long long>(memory.WorkingSetSize / 1024u));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    sim::Client client;
    std::string error;
    if (!client.Open(&error)) {
        std::fprintf(stderr, "watch_bench: %s\n", error.c_str());
        return 1;
    }
    sim::PortConfig config;
    config.bootMs = 0;
    sim::ScopedPort port(client, kPort, config);
    if (!port.ok()) {
        std::fprintf(stderr, "watch_bench: %s\n", port.error().c_str());
        return 1;
    }
    kelvrane::WatchRun run;
    run.settings.port = kPort;
    run.settings.everyMs = 1;  // as fast as the checks go
    run.settings.timeoutSeconds = 2;
    const ULONGLONG startMs = GetTickCount64();
    std::uint64_t lines = 0;
    run.afterCheck = [&](std::uint64_t checks) {
        if (checks == 1 || checks == 10 || checks == 100 || checks % 1000 == 0) PrintFigures(checks, startMs);
        return checks < total;
    };
    kelvrane::LineOutput output;
    output.out = [&lines](const std::string&) { ++lines; };
    output.err = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const int code = kelvrane::RunWatch(run, output) == kelvrane::WatchEnd::Ended ? 0 : 1;
    std::printf("watch ended with %d after %llu log lines (all well: the start and the end only)\n", code,
                static_cast<unsigned long long>(lines));
    return code;
}
