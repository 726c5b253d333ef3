# KELVRANE_THREADS, the compilers' threads flavour, is set by the file that
# includes this one.
set(CMAKE_C_COMPILER ${KELVRANE_TRIPLE}-gcc-${KELVRANE_THREADS})
set(CMAKE_CXX_COMPILER ${KELVRANE_TRIPLE}-g++-${KELVRANE_THREADS})
set(CMAKE_RC_COMPILER ${KELVRANE_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KELVRANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No MinGW DLLs at run time: everything the executables need is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine in the prefix that scripts/test.sh prepares.
find_program(KELVRANE_WINE NAMES wine wine64)
if(KELVRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVRANE_WINE})
endif()
