# Toolchain for the big-endian s390x Linux build: Debian's
# g++-s390x-linux-gnu, tests under qemu-s390x. Debian's zlib1g-dev:s390x
# cannot be installed beside the host's zlib (their versions differ), so the
# build unpacks it; no benchmark peers are fetched for this target.
set(TARROW_CROSS_TRIPLE s390x-linux-gnu)
set(TARROW_CROSS_PROCESSOR s390x)
set(TARROW_DEB_ARCH s390x)
set(TARROW_TARGET_PACKAGES zlib1g-dev)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
