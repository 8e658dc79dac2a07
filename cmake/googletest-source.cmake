# GoogleTest for the cross builds, included by their test support files
# (windows-tests.cmake, linux-cross-tests.cmake). Debian packages it for the
# host only, but libgtest-dev ships its sources in /usr/src/googletest. They
# are built here with the build's own compiler as part of the project, and a
# package configuration beside them lets find_package(GTest) take these
# targets (GTest::gtest, GTest::gtest_main) as the installed package.
#
# Test discovery runs when CTest starts rather than after each build, so
# building needs no emulator.

set(TARROW_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest sources that a cross build compiles for its tests")
if(NOT EXISTS ${TARROW_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TARROW_GOOGLETEST_SOURCE} (install libgtest-dev)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "No test uses GoogleMock")
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is not part of the installed program")
add_subdirectory(${TARROW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(package_dir ${CMAKE_BINARY_DIR}/googletest-package)
file(WRITE ${package_dir}/GTestConfig.cmake
     "# GoogleTest's targets are built inside this project (cmake/googletest-source.cmake).\n")
set(GTest_DIR ${package_dir} CACHE PATH "GoogleTest package of the cross build" FORCE)

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
