# Toolchain for the ARM64 Linux build: Debian's g++-aarch64-linux-gnu, tests
# under qemu-aarch64. zlib and libdeflate come from Debian's multiarch
# packages (zlib1g-dev:arm64, libdeflate-dev:arm64); ISA-L's development
# package cannot be installed beside the host's (it is not multiarch), so the
# build unpacks it for the benchmark.
set(TARROW_CROSS_TRIPLE aarch64-linux-gnu)
set(TARROW_CROSS_PROCESSOR aarch64)
set(TARROW_DEB_ARCH arm64)
set(TARROW_TARGET_PACKAGES libisal-dev libisal2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
