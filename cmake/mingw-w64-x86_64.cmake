# Toolchain for the Windows build: Debian's mingw-w64 cross compiler for
# x86-64 Windows (the POSIX-threads variant), with the runtime libraries linked
# statically so that each .exe runs on its own. Programs built here run under
# Wine when CTest or the command-line tests start them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARROW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARROW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARROW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARROW_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARROW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside the executable: no DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# zlib (the tests' reference) linked statically as well.
set(ZLIB_USE_STATIC_LIBS ON)

# Every Windows program that CMake runs (tests, test discovery) goes through
# Wine, in a prefix of its own inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine)
