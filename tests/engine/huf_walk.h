// Reading HufBuild results the way the decoder does: the list of tables, and
// the level-by-level lookup of one code word.
#pragma once

#include <cstdint>
#include <vector>

#include "inflate/core/huf_build.h"

namespace engine_test {

// The tables of a build's list, in list order (first level first).
std::vector<const tarrow::HufTable*> list_tables(const tarrow::HufList* root);
std::vector<std::size_t> table_sizes(const tarrow::HufList* root);

struct Lookup {
  const tarrow::HufNode* leaf = nullptr;  // the final entry: operation 16 or less, or 99
  int consumed = 0;               // code bits dropped along the way
  int span = 0;                   // input bits that the lookups asked for
};

// Looks up the input bits `stream` (next bit lowest): the first level with
// lookup_bits bits; a link drops its code bits and indexes its sub-table with
// the next (operation - 16) bits. Stops at a leaf or at operation 99.
Lookup look_up(const tarrow::HufList* root, int lookup_bits, std::uint32_t stream);

// A code word sent first bit first, as the low bits of the input.
std::uint32_t reversed(std::uint32_t word, int length);

}  // namespace engine_test
