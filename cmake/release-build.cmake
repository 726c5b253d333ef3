# How every target is compiled and linked. The 32-bit program that ships and
# the 64-bit build that runs the tests get the same flags, so the tests
# exercise the code as it ships.

# Size before speed: nothing the program does is bound by the processor (it
# waits on a device and on a person).
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-Os -DNDEBUG")
endforeach()

# Each function and each datum in a section of its own, so that the linker can
# drop whatever nothing refers to (--gc-sections).
# -g: debug information is made for every build, then split off the executable
# into a file kept beside it (kelvrane_split_debug_info below), never shipped.
# -ffile-prefix-map: no path of the checkout in the objects or the debug
# information (file names, __FILE__, the compilation directory), so two
# checkouts in different folders build the same bytes.
add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections;-fdata-sections;-g;-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>")
# The standard library's own checks (bounds of strings and vectors, and so
# on), as hardened distributions build: a failed one ends the program with a
# report (runtime/failed_check.cpp) instead of reading or writing past the end.
add_compile_definitions("$<$<COMPILE_LANGUAGE:CXX>:_GLIBCXX_ASSERTIONS>")
# --no-insert-timestamp: the PE header's time stamp is 0 instead of the time of
# the link, so the bytes depend on the source alone.
add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)

# Deterministic archives (no time stamps, owners or modes in the members'
# headers), even where ar's default is otherwise.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# kelvrane_split_debug_info(target)
# Moves the executable's debug information into TARGET.debug beside it and
# strips the executable, which keeps only a link to that file (its name and
# CRC, in .gnu_debuglink) for a debugger. Also writes the link map TARGET.map,
# which scripts/release.sh reads to show where the bytes go.
# objcopy writes a new PE header, with the time of the copy as its time stamp
# unless SOURCE_DATE_EPOCH says otherwise: 0 keeps the link's (see above).
function(kelvrane_split_debug_info target)
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
              $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${objcopy} --strip-all
              --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Splitting the debug information of ${target} into a file beside it"
      VERBATIM)
endfunction()
