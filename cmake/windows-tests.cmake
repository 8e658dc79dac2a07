# Test support of the Windows build, included at the end of project(tarrow)
# by the "windows" preset.
#
# GoogleTest: Debian packages none for mingw-w64, but libgtest-dev ships its
# sources in /usr/src/googletest. They are built here as part of the project,
# and a package configuration beside them lets find_package(GTest) take these
# targets (GTest::gtest, GTest::gtest_main) as the installed package.
#
# Wine: test discovery runs when CTest starts rather than after each build, so
# building needs no Wine; a warm-up at CTest start creates the Wine prefix,
# which takes a few seconds the first time, before any discovery is timed.

if(DEFINED TARROW_TESTS AND NOT TARROW_TESTS)
  return()
endif()

set(TARROW_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest sources that the Windows build compiles for its tests")
if(NOT EXISTS ${TARROW_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TARROW_GOOGLETEST_SOURCE} (install libgtest-dev)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "No test uses GoogleMock")
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is not part of the installed program")
add_subdirectory(${TARROW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(package_dir ${CMAKE_BINARY_DIR}/googletest-package)
file(WRITE ${package_dir}/GTestConfig.cmake
     "# GoogleTest's targets are built inside this project (cmake/windows-tests.cmake).\n")
set(GTest_DIR ${package_dir} CACHE PATH "GoogleTest package of the Windows build" FORCE)

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

set(warm_up ${CMAKE_BINARY_DIR}/wine-warm-up.cmake)
string(JOIN "\" \"" emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
file(WRITE ${warm_up}
     "# Starts Wine once before the tests are listed (cmake/windows-tests.cmake).\n"
     "execute_process(COMMAND \"${emulator}\" cmd /c exit RESULT_VARIABLE status)\n"
     "if(NOT status EQUAL 0)\n"
     "  message(WARNING \"Wine did not start: \${status}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${warm_up})
