# GoogleTest for the cross builds, compiled from libgtest-dev's sources
# because Debian packages it for the host only; a package file beside it lets
# find_package(GTest) take these targets (docs/building.md).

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
