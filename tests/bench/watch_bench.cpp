// The watch over many checks at a short period against the simulated modem:
// prints the process's handle count and memory as it goes, so that growth
// shows, and the time per check at the end. Not a test: it asserts nothing
// and takes as long as it takes. With --outlets the watch also reports to
// the Event Log and writes its metrics file after every check, on a port of
// its own, so that both runs can go side by side.
//   watch_bench.exe [CHECKS] [--outlets]   (default 10000; WINEPREFIX with the simulated USB UART)
#include "watch_loop.h"

#include "process_handles.h"
#include "sim_client.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {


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
    const bool outlets = argc > 2 && std::strcmp(argv[2], "--outlets") == 0;
    const char* const kPort = outlets ? "COM95" : "COM96";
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
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string metrics = std::string(folder) + "kelvrane_bench.prom";
    if (outlets) {
        run.outlets.eventLog = true;
        run.outlets.metricsFile = metrics;
        std::printf("with the Event Log and the metrics file %s\n", metrics.c_str());
    }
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
    const ULONGLONG elapsedMs = GetTickCount64() - startMs;
    std::printf("watch ended with %d after %llu log lines (all well: the start and the end only)\n", code,
                static_cast<unsigned long long>(lines));
    std::printf("%.1f ms per check (%llu checks in %llu ms)%s\n",
                static_cast<double>(elapsedMs) / static_cast<double>(total ? total : 1),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(elapsedMs),
                outlets ? " with the Event Log and the metrics file" : "");
    if (outlets) DeleteFileA(metrics.c_str());
    return code;
}
