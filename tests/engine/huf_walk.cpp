// Table walking for the table builder tests.
#include "tests/engine/huf_walk.h"

#include <stdexcept>

using namespace tarrow;

namespace engine_test {

// The pointers are borrowed from the list, so the build that owns it must outlive them. A null
// root gives an empty vector.
std::vector<const HufTable*> list_tables(const HufList* root) {
  std::vector<const HufTable*> tables;
  for (const HufList* e = root; e != nullptr; e = e->next.get()) tables.push_back(e->table.get());
  return tables;
}

std::vector<std::size_t> table_sizes(const HufList* root) {
  std::vector<std::size_t> sizes;
  for (const HufTable* t : list_tables(root)) sizes.push_back(t->entries.size());
  return sizes;
}

Lookup look_up(const HufList* root, int lookup_bits, std::uint32_t stream) {
  // An operation above 16 is a link whose excess is the width of the next index: 19 leads to a
  // sub-table indexed by 3 bits.
  constexpr int kOpLiteral = 16;
  Lookup r;
  const HufTable* table = root->table.get();
  int width = lookup_bits;
  for (;;) {
    if (r.consumed + width > 32) throw std::logic_error("look_up: lookups exceed 32 bits");
    r.span = r.consumed + width;
    const std::uint32_t index = (stream >> r.consumed) & ((1u << width) - 1);
    if (index >= table->entries.size()) throw std::logic_error("look_up: index beyond table");
    const HufNode& e = table->entries[index];
    if (e.operation <= kOpLiteral || e.operation == HUF_INVALID) {
      r.leaf = &e;
      // At an invalid entry, consumed keeps only the bits dropped by earlier links, while span
      // already includes this level.
      if (e.operation != HUF_INVALID) r.consumed += e.code_bits;
      return r;
    }
    r.consumed += e.code_bits;
    width = e.operation - kOpLiteral;
    table = e.sub_table;
    if (table == nullptr) throw std::logic_error("look_up: link without sub-table");
  }
}

std::uint32_t reversed(std::uint32_t word, int length) {
  std::uint32_t r = 0;
  // Bit i of the result is bit length - 1 - i of the word, so the 3-bit word 110 becomes 011.
  for (int i = 0; i < length; ++i) r |= ((word >> (length - 1 - i)) & 1u) << i;
  return r;
}

}  // namespace engine_test
