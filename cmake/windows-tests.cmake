# Test support of the Windows build: GoogleTest compiled with mingw-w64, and
# Wine started once at CTest start, so that creating its prefix (seconds) is
# not charged to a timed test discovery (docs/building.md).

if(DEFINED TARROW_TESTS AND NOT TARROW_TESTS)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/googletest-source.cmake)

set(warm_up ${CMAKE_BINARY_DIR}/wine-warm-up.cmake)
string(JOIN "\" \"" emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
file(WRITE ${warm_up}
     "# Starts Wine once before the tests are listed (cmake/windows-tests.cmake).\n"
     "execute_process(COMMAND \"${emulator}\" cmd /c exit RESULT_VARIABLE status)\n"
     "if(NOT status EQUAL 0)\n"
     "  message(WARNING \"Wine did not start: \${status}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${warm_up})
