# Cross-compiles for 64-bit Windows with MinGW-w64. This is the build that runs
# here under Wine (the test bed); tests run through Wine as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVRANE_TRIPLE x86_64-w64-mingw32)
# The posix threads flavour: GoogleTest and the test helpers need std::mutex
# and std::thread.
set(KELVRANE_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
