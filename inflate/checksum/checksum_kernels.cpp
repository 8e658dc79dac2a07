// Chooses the checksum kernels: what the processor can run is read once (x86
// by cpuid and the operating system's saved register state, ARM64 Linux by
// the kernel's hardware capabilities), and zip_crc32 / zip_adler32 call the
// last kernel of their list through a pointer set on the first call.
#include "inflate/checksum/checksum_kernels.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/checksum_impl.h"
#include "inflate/checksum/crc32.h"

#if defined(TARROW_X86_CHECKSUMS)
#include <cpuid.h>
#endif
#if defined(TARROW_ARM_CRC32)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tarrow {

namespace {

using Checksum = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint32_t);

struct Kernel {
  ZipChecksumKernel id;
  Checksum crc32;    // null where this kernel has no CRC-32
  Checksum adler32;  // null where it has no Adler-32
};

struct Cpu {
  bool pclmul = false;  // with SSE4.1
  bool avx = false;     // with the operating system saving the 256-bit state
  bool avx2 = false;
  bool avx512 = false;  // F, BW and VL, with the 512-bit state saved
  bool vpclmul = false;
  bool avx512_vnni = false;
  bool arm_crc = false;
};

#if defined(TARROW_X86_CHECKSUMS)
bool bit(unsigned reg, int n) {
  return (reg >> n & 1) != 0;
}

std::uint64_t saved_state() {
  unsigned lo = 0;
  unsigned hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

Cpu read_cpu() {
  // CPUID leaf 1 ECX: 1 PCLMULQDQ, 19 SSE4.1, 27 OSXSAVE, 28 AVX. Leaf 7
  // EBX: 5 AVX2, 16 AVX512F, 30 AVX512BW, 31 AVX512VL; ECX: 10 VPCLMULQDQ,
  // 11 AVX512_VNNI. XCR0: 0x6 the SSE and AVX state, 0xE0 the mask and upper
  // 512-bit registers.
  constexpr std::uint64_t kAvxState = 0x6;
  constexpr std::uint64_t kAvx512State = 0xE6;
  Cpu cpu;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
  cpu.pclmul = bit(c, 1) && bit(c, 19);
  const std::uint64_t state = bit(c, 27) ? saved_state() : 0;
  cpu.avx = bit(c, 28) && (state & kAvxState) == kAvxState;
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b7, &c7, &d)) {
    cpu.avx2 = cpu.avx && bit(b7, 5);
    cpu.avx512 =
        (state & kAvx512State) == kAvx512State && bit(b7, 16) && bit(b7, 30) && bit(b7, 31);
    cpu.vpclmul = bit(c7, 10);
    cpu.avx512_vnni = bit(c7, 11);
  }
  return cpu;
}
#elif defined(TARROW_ARM_CRC32)
Cpu read_cpu() {
  Cpu cpu;
  cpu.arm_crc = (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
  return cpu;
}
#else
Cpu read_cpu() {
  return {};
}
#endif

// Fastest last: each later kernel is preferred where the processor has it.
std::vector<Kernel> runnable_kernels() {
  using namespace checksum_impl;
  [[maybe_unused]] const Cpu cpu = read_cpu();
  std::vector<Kernel> kernels{{ZipChecksumKernel::kPortable, crc32_portable, adler32_portable}};
#if defined(TARROW_X86_CHECKSUMS)
  if (cpu.pclmul) kernels.push_back({ZipChecksumKernel::kX86Pclmul, crc32_pclmul, nullptr});
  if (cpu.pclmul && cpu.avx) {
    kernels.push_back({ZipChecksumKernel::kX86AvxPclmul, crc32_avx_pclmul, nullptr});
  }
  if (cpu.pclmul && cpu.avx2 && cpu.vpclmul) {
    kernels.push_back({ZipChecksumKernel::kX86Avx2Vpclmul, crc32_avx2_vpclmul, nullptr});
  }
  if (cpu.avx2) kernels.push_back({ZipChecksumKernel::kX86Avx2, nullptr, adler32_avx2});
  if (cpu.pclmul && cpu.avx512 && cpu.vpclmul) {
    kernels.push_back({ZipChecksumKernel::kX86Avx512Vpclmul, crc32_avx512_vpclmul, nullptr});
  }
  if (cpu.avx512 && cpu.avx512_vnni) {
    kernels.push_back({ZipChecksumKernel::kX86Avx512Vnni, nullptr, adler32_avx512});
  }
#endif
#if defined(TARROW_ARM_CRC32)
  if (cpu.arm_crc) kernels.push_back({ZipChecksumKernel::kArmCrc, crc32_arm, nullptr});
#endif
  return kernels;
}

struct Choice {
  std::vector<ZipChecksumKernel> ids;
  std::vector<Checksum> functions;  // beside ids
};

Choice choose(Checksum Kernel::*member) {
  Choice choice;
  for (const Kernel& k : runnable_kernels()) {
    if (k.*member == nullptr) continue;
    choice.ids.push_back(k.id);
    choice.functions.push_back(k.*member);
  }
  return choice;
}

const Choice& crc32_choice() {
  static const Choice choice = choose(&Kernel::crc32);
  return choice;
}

const Choice& adler32_choice() {
  static const Choice choice = choose(&Kernel::adler32);
  return choice;
}

Checksum function_of(const Choice& choice, ZipChecksumKernel kernel) {
  for (std::size_t i = 0; i < choice.ids.size(); ++i) {
    if (choice.ids[i] == kernel) return choice.functions[i];
  }
  throw std::invalid_argument(std::string("checksum kernel not available here: ") +
                              zip_checksum_kernel_name(kernel));
}

}  // namespace

std::span<const ZipChecksumKernel> zip_crc32_kernels() {
  return crc32_choice().ids;
}
std::span<const ZipChecksumKernel> zip_adler32_kernels() {
  return adler32_choice().ids;
}

const char* zip_checksum_kernel_name(ZipChecksumKernel kernel) {
  switch (kernel) {
    case ZipChecksumKernel::kPortable:
      return "portable";
    case ZipChecksumKernel::kX86Pclmul:
      return "pclmul";
    case ZipChecksumKernel::kX86AvxPclmul:
      return "avx-pclmul";
    case ZipChecksumKernel::kX86Avx2Vpclmul:
      return "avx2-vpclmul";
    case ZipChecksumKernel::kX86Avx512Vpclmul:
      return "avx512-vpclmul";
    case ZipChecksumKernel::kX86Avx2:
      return "avx2";
    case ZipChecksumKernel::kX86Avx512Vnni:
      return "avx512-vnni";
    case ZipChecksumKernel::kArmCrc:
      return "arm-crc";
  }
  return "unknown";
}

std::uint32_t zip_crc32_with(ZipChecksumKernel kernel, const std::uint8_t* data, std::size_t size,
                             std::uint32_t start) {
  return function_of(crc32_choice(), kernel)(data, size, start);
}

std::uint32_t zip_adler32_with(ZipChecksumKernel kernel, const std::uint8_t* data, std::size_t size,
                               std::uint32_t start) {
  return function_of(adler32_choice(), kernel)(data, size, start);
}

std::uint32_t zip_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  static const Checksum best = crc32_choice().functions.back();
  return best(data, size, start);
}

std::uint32_t zip_adler32(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  static const Checksum best = adler32_choice().functions.back();
  return best(data, size, start);
}

}  // namespace tarrow
