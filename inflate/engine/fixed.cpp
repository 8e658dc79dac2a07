// Blocks with the fixed Huffman codes: their tables are built once per
// Inflater and installed for every such block.
#include <array>

#include "inflate/core/tables.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

namespace {

constexpr std::int32_t kFixedDistCodes = 30;
constexpr std::int32_t kFixedLitLookup = 7;
constexpr std::int32_t kFixedDistLookup = 5;

// The fixed literal/length code lengths, by symbol range.
std::array<std::int32_t, ZIP_FIXED_LIT_SYMBOLS> fixed_lit_lengths() {
  std::array<std::int32_t, ZIP_FIXED_LIT_SYMBOLS> lengths{};
  for (std::int32_t i = 0; i < ZIP_FIXED_LIT_SYMBOLS; ++i) {
    lengths[i] = zip_fixed_lit_length(i);
  }
  return lengths;
}

}  // namespace

std::int32_t Inflater::zip_inflate_fixed(std::uint8_t* buffer, std::int32_t offset,
                                         std::int32_t room) {
  if (!zip_fixed_lit_table) {
    auto lengths = fixed_lit_lengths();
    zip_fixed_lit_bits = kFixedLitLookup;
    HufBuild lit(lengths.data(), ZIP_FIXED_LIT_SYMBOLS, 257, zip_length_base, zip_length_extra,
                 zip_fixed_lit_bits);
    if (lit.status != HUF_COMPLETE) zip_raise("HufBuild error");
    zip_fixed_lit_bits = lit.lookup_bits;

    // Two of the 32 five-bit words are unused: an incomplete code is expected.
    lengths.fill(0);
    for (std::int32_t i = 0; i < kFixedDistCodes; ++i) lengths[i] = ZIP_FIXED_DIST_LENGTH;
    zip_fixed_dist_bits = kFixedDistLookup;
    HufBuild dist(lengths.data(), kFixedDistCodes, 0, zip_dist_base, zip_dist_extra,
                  zip_fixed_dist_bits);
    if (dist.status > HUF_INCOMPLETE) zip_raise("HufBuild error");
    zip_fixed_dist_bits = dist.lookup_bits;

    // The cache is filled only once both tables exist: a build that fails,
    // also for want of memory, leaves it empty rather than half filled.
    zip_fixed_lit_table = std::move(lit.root);
    zip_fixed_dist_table = std::move(dist.root);
  }

  zip_lit_table = zip_fixed_lit_table.get();
  zip_dist_table = zip_fixed_dist_table.get();
  zip_lit_bits = zip_fixed_lit_bits;
  zip_dist_bits = zip_fixed_dist_bits;
  if (room == 0) return 0;
  return zip_inflate_codes(buffer, offset, room);
}

}  // namespace tarrow
