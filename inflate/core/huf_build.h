// The Huffman table builder: turns code lengths into multi-level decoding
// tables of a canonical code and classifies the code as complete, incomplete
// or over-subscribed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>


namespace tarrow {

struct HufTable;

// One decoding-table entry.
//   operation: 0..13  a length or distance symbol; the count of extra bits
//              15     end of block
//              16     a literal byte (or a code-length symbol)
//              17..32 a link: the code continues in sub_table, indexed by the
//                     next (operation - 16) bits
//              99     a code word that no symbol takes: invalid
//   code_bits: the input bits this entry accounts for at its level
//   value:     the symbol, or the caller's base value for it
//   sub_table: for a link, the table it leads to; never owned
struct HufNode {
  std::int32_t operation = 0;
  std::int32_t code_bits = 0;
  std::int32_t value = 0;
  const HufTable* sub_table = nullptr;
};

// One table of 2^j entries. Each slot is an object of its own (an entry that
// fills several slots is written into each), all made in one allocation.
struct HufTable {
  std::vector<HufNode> entries;
};

// One element of the list of a build's tables; the first holds the first
// level. The list owns its tables; links inside entries own nothing.
struct HufList {
  std::unique_ptr<HufList> next;
  std::unique_ptr<HufTable> table;

  HufList() = default;
  HufList(const HufList&) = delete;
  HufList& operator=(const HufList&) = delete;
  ~HufList();  // releases the chain without recursion
};

// Status values of a build.
inline constexpr std::int32_t HUF_COMPLETE = 0;
inline constexpr std::int32_t HUF_INCOMPLETE = 1;
inline constexpr std::int32_t HUF_OVERSUBSCRIBED = 2;

// The operation of entries that decode to no symbol.
inline constexpr std::int32_t HUF_INVALID = 99;

// Construction performs the whole build. lengths[i] (0..16) is the code length
// of symbol i, n (1..288) the number of symbols; symbols below s stand for
// themselves, symbol s + i takes value base[i] and operation extra[i]. The
// inputs are not range-checked: callers keep to these bounds.
class HufBuild {
 public:
  HufBuild(const std::int32_t* lengths, std::int32_t n, std::int32_t s, const std::int32_t* base,
           const std::int32_t* extra, std::int32_t lookup_bits);

  std::int32_t status = HUF_COMPLETE;
  std::unique_ptr<HufList> root;  // handed to the caller, who takes ownership
  std::int32_t lookup_bits = 0;   // width of the first-level table
};

}  // namespace tarrow
