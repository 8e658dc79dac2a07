// The chunk decoder's loop compiled with BMI2 (this file alone is built with
// -mbmi2).
#include "inflate/parallel/chunk_loop.h"

namespace tarrow {

[[gnu::aligned(64)]] DecodeStop chunk_loop::decode_codes_bmi2(
    const std::uint8_t* in, std::size_t in_size, BitInput& bits, const FastTables& tables,
    std::uint8_t* out, std::size_t& pos, std::size_t limit, std::size_t floor) {
  return decode_codes(in, in_size, bits, tables, out, pos, limit, floor);
}

[[gnu::aligned(64)]] DecodeStop chunk_loop::decode_codes_bmi2(
    const std::uint8_t* in, std::size_t in_size, BitInput& bits, const FastTables& tables,
    std::uint16_t* out, std::size_t& pos, std::size_t limit, std::size_t floor) {
  return decode_codes(in, in_size, bits, tables, out, pos, limit, floor);
}

}  // namespace tarrow
