# Cross-compiles for 32-bit Windows with MinGW-w64: the executable that ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELVRANE_TRIPLE i686-w64-mingw32)
# The win32 threads flavour: this build holds the program only (the tests are
# 64-bit), and the program runs one thread. The posix flavour's runtime takes
# its locks from the winpthread library, which would add some 28 KB to it.
set(KELVRANE_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
