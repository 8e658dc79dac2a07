# Test support of the Windows build, included at the end of project(tarrow)
# by the "windows" preset: GoogleTest compiled with mingw-w64
# (googletest-source.cmake), and Wine started once before the tests.
#
# Wine: a warm-up at CTest start creates the Wine prefix, which takes a few
# seconds the first time, before any test discovery is timed.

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
