# The common part of the Linux cross toolchains, which set
# TARROW_CROSS_TRIPLE (the GNU triple), TARROW_CROSS_PROCESSOR, TARROW_DEB_ARCH
# (Debian's name of the architecture) and TARROW_TARGET_PACKAGES (target
# packages that cannot be installed beside the host's) before including it.
# Where target libraries come from, and why: docs/building.md.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TARROW_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${TARROW_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARROW_CROSS_TRIPLE}-g++)

set(TARROW_CROSS_SYSROOT /usr/${TARROW_CROSS_TRIPLE})
set(TARROW_TARGET_PACKAGES_ROOT ${CMAKE_BINARY_DIR}/target-packages)

# Libraries and headers from the target's trees only (in /usr/lib, those of
# the library architecture, CMAKE_LIBRARY_ARCHITECTURE); build tools from the
# host.
set(CMAKE_FIND_ROOT_PATH ${TARROW_TARGET_PACKAGES_ROOT} ${TARROW_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib (the tests' reference) linked statically, so that no shared zlib is
# looked for at run time (an unpacked zlib1g-dev has the static library only).
set(ZLIB_USE_STATIC_LIBS ON)

# The emulator finds the target's loader and C library in the cross sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${TARROW_CROSS_PROCESSOR} -L ${TARROW_CROSS_SYSROOT})
