// Blocks with dynamic Huffman codes: the block header gives the code lengths
// of its literal/length and distance codes, themselves coded with a
// code-length code.
#include <array>

#include "inflate/inflater.h"

namespace {

constexpr std::int32_t kCodeLengthCodes = 19;
constexpr std::int32_t kCodeLengthLookup = 7;
constexpr std::int32_t kLitLookup = 9;
constexpr std::int32_t kDistLookup = 6;

constexpr std::int32_t kRepeatPrevious = 16;   // 3..6 copies of the previous length
constexpr std::int32_t kRepeatZeroShort = 17;  // 3..10 zeros

// Makes a new build's tables current. The list that the owner slot held is no
// longer current by then, so releasing it here is safe.
void install(HufBuild& build, std::unique_ptr<HufList>& owner, const HufList*& current,
             std::int32_t& bits) {
  owner = std::move(build.root);
  current = owner.get();
  bits = build.lookup_bits;
}

// Reads n bits as one value.
std::int32_t read_bits(Inflater& in, std::int32_t n) {
  in.zip_need_bits(n);
  const auto v = static_cast<std::int32_t>(in.zip_peek_bits(n));
  in.zip_drop_bits(n);
  return v;
}

}  // namespace

std::int32_t Inflater::zip_inflate_dynamic(std::uint8_t* buffer, std::int32_t offset,
                                           std::int32_t room) {
  ZipCodeLengths lengths{};
  std::int32_t nl = 0;
  std::int32_t nd = 0;
  if (!zip_read_code_lengths(lengths, nl, nd)) return -1;
  if (!zip_build_dynamic(lengths, nl, nd)) return -1;
  if (room == 0) return 0;
  return zip_inflate_codes(buffer, offset, room);
}

bool Inflater::zip_read_code_lengths(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd) {
  // All 14 header bits are consumed before any of them is tested.
  nl = 257 + read_bits(*this, 5);
  nd = 1 + read_bits(*this, 5);
  const std::int32_t nb = 4 + read_bits(*this, 4);
  if (nd > kMaxDistCodes || nl > kMaxLitCodes) return false;

  for (std::int32_t j = 0; j < nb; ++j) lengths[zip_code_length_order[j]] = read_bits(*this, 3);

  zip_lit_bits = kCodeLengthLookup;
  HufBuild code_lengths(lengths.data(), kCodeLengthCodes, kCodeLengthCodes, nullptr, nullptr,
                        zip_lit_bits);
  // A code-length code of no codes at all has no table to decode with.
  if (code_lengths.status != HUF_COMPLETE || code_lengths.lookup_bits == 0) return false;
  install(code_lengths, zip_dynamic_lit_list, zip_lit_table, zip_lit_bits);

  // The code-length table's first level is as wide as its longest code (at
  // most 7 bits), so every entry is final: its value is the symbol. Runs may
  // cross from the literal/length lengths into the distance lengths.
  const std::int32_t total = nl + nd;
  std::int32_t last = 0;
  for (std::int32_t i = 0; i < total;) {
    zip_need_bits(zip_lit_bits);
    const HufNode& entry = zip_lit_table->table->entries[zip_peek_bits(zip_lit_bits)];
    zip_drop_bits(entry.code_bits);
    const std::int32_t v = entry.value;
    if (v < kRepeatPrevious) {
      lengths[i++] = last = v;
      continue;
    }
    std::int32_t count = 0;
    std::int32_t repeated = 0;
    if (v == kRepeatPrevious) {
      count = 3 + read_bits(*this, 2);
      repeated = last;
    } else if (v == kRepeatZeroShort) {
      count = 3 + read_bits(*this, 3);
    } else {
      count = 11 + read_bits(*this, 7);
    }
    if (i + count > total) return false;
    while (count-- > 0) lengths[i++] = repeated;
    last = repeated;
  }
  return true;
}

bool Inflater::zip_build_dynamic(ZipCodeLengths& lengths, std::int32_t nl, std::int32_t nd) {
  zip_lit_bits = kLitLookup;
  HufBuild lit(lengths.data(), nl, 257, zip_length_base, zip_length_extra, zip_lit_bits);
  if (lit.status != HUF_COMPLETE || lit.lookup_bits == 0) return false;
  install(lit, zip_dynamic_lit_list, zip_lit_table, zip_lit_bits);

  for (std::int32_t k = 0; k < nd; ++k) lengths[k] = lengths[nl + k];
  zip_dist_bits = kDistLookup;
  HufBuild dist(lengths.data(), nd, 0, zip_dist_base, zip_dist_extra, zip_dist_bits);
  const std::int32_t dist_status = dist.status;
  install(dist, zip_dynamic_dist_list, zip_dist_table, zip_dist_bits);
  // Without distance codes only a code of literals alone (nl 257) can decode.
  if (zip_dist_bits == 0 && nl > 257) return false;
  return dist_status == HUF_COMPLETE;
}
