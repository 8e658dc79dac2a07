# The common part of the Linux cross toolchains (aarch64-linux-gnu.cmake,
# s390x-linux-gnu.cmake), which set TARROW_CROSS_TRIPLE (the GNU triple),
# TARROW_CROSS_PROCESSOR, TARROW_DEB_ARCH (Debian's name of the architecture)
# and TARROW_TARGET_PACKAGES before including it.
#
# The compiler is Debian's cross compiler, whose C library lives in
# /usr/TRIPLE. Target libraries come from there, from Debian's multiarch
# folders (/usr/lib/TRIPLE, for packages that install beside the host's), and
# from TARROW_TARGET_PACKAGES: Debian packages of the target that cannot be
# installed beside the host's, which linux-cross-tests.cmake unpacks into the
# build tree. Programs built here run under qemu-user when CTest or the
# command-line tests start them.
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
