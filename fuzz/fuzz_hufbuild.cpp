// fuzz-hufbuild: HufBuild on arbitrary code lengths within its contract, with
// n, s, base, extra and the lookup bits of one of its five callers. The tables
// must decode exactly the canonical code of the lengths, every slot of every
// table must be written, and the status must match the Kraft sum.
//
// Input: byte 0 picks the caller, byte 1 the symbol count where the caller's
// count varies, then one length per nibble (low nibble first); missing
// lengths are 0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "inflate/core/huf_build.h"
#include "inflate/core/tables.h"

using namespace tarrow;

namespace {

constexpr int kMaxSpan = 16;  // a lookup never needs more than zip_mask_bits[16]

struct Caller {
  int n_min, n_max, s;
  const std::int32_t* base;
  const std::int32_t* extra;
  int lookup;
  int max_length;
};

// The builds of the fixed and dynamic blocks.
constexpr std::array<Caller, 5> kCallers = {{
    {288, 288, 257, zip_length_base, zip_length_extra, 7, 15},  // fixed literal/length
    {30, 30, 0, zip_dist_base, zip_dist_extra, 5, 15},          // fixed distance
    {19, 19, 19, nullptr, nullptr, 7, 7},                       // code-length code
    {257, 286, 257, zip_length_base, zip_length_extra, 9, 15},  // dynamic literal/length
    {1, 30, 0, zip_dist_base, zip_dist_extra, 6, 15},           // dynamic distance
}};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

int width_of(const HufTable& t) {
  int w = 0;
  while ((std::size_t{1} << w) < t.entries.size()) ++w;
  check((std::size_t{1} << w) == t.entries.size() && w >= 1 && w <= kMaxSpan);
  return w;
}

// The leaf a symbol must decode to.
struct Leaf {
  int operation, value;
};

Leaf leaf_of(const Caller& c, int sym) {
  if (sym < c.s) return {sym < 256 ? 16 : 15, sym};
  return {c.extra[sym - c.s], c.base[sym - c.s]};
}

// The canonical code of RFC 1951, section 3.2.2, kept as counts per length,
// the first code word of each length and the symbols in code order.
struct Canonical {
  std::array<int, 17> count{};
  std::array<int, 17> first{};   // first code word of each length
  std::array<int, 17> offset{};  // index in symbols of that word's symbol
  std::vector<int> symbols;
  int el = 16;  // end-of-block length, 16 without one

  Canonical(const std::int32_t* lengths, int n) {
    if (n > 256) el = lengths[256];
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    int code = 0;
    int index = 0;
    for (int len = 1; len <= 16; ++len) {
      code = (code + count[len - 1]) << 1;
      first[len] = code;
      offset[len] = index;
      index += count[len];
    }
    symbols.resize(index);
    std::array<int, 17> next = offset;
    for (int sym = 0; sym < n; ++sym) {
      if (lengths[sym] != 0) symbols[next[lengths[sym]]++] = sym;
    }
  }

  // The index in symbols of the word of len bits held reversed in bits, or -1.
  int find(int len, int bits) const {
    int code = 0;
    for (int i = 0; i < len; ++i) code = code << 1 | ((bits >> i) & 1);
    const int k = code - first[len];
    return k >= 0 && k < count[len] ? offset[len] + k : -1;
  }
};

struct Walk {
  const Caller& caller;
  const Canonical& code;
  bool may_be_unused;  // code words without a symbol are allowed
  std::set<const HufTable*> seen;
  std::vector<bool> reached;  // per entry of code.symbols

  // Checks every slot of table t, which starts after `w` bits whose reversed
  // value is `prefix`.
  void visit(const HufTable& t, int w, int prefix) {
    check(seen.insert(&t).second);
    const int tw = width_of(t);
    check(w + tw <= kMaxSpan);
    // A table that starts before the end-of-block length does not reach past it.
    if (w < code.el) check(w + tw <= code.el);
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
      const HufNode& e = t.entries[i];
      check(e.code_bits >= 1);  // written
      const int bits = prefix | static_cast<int>(i) << w;
      if (e.operation > 16 && e.operation != HUF_INVALID) {
        check(e.operation <= 32 && e.code_bits == tw && e.sub_table != nullptr);
        check(width_of(*e.sub_table) == e.operation - 16);
        visit(*e.sub_table, w + tw, bits);
        continue;
      }
      check(e.code_bits <= tw);
      // Slots that share the word's low code bits repeat the entry of the
      // first of them, which is checked in full.
      const std::size_t first = i & ((std::size_t{1} << e.code_bits) - 1);
      if (first != i) {
        const HufNode& f = t.entries[first];
        check(f.operation == e.operation && f.code_bits == e.code_bits && f.value == e.value);
        continue;
      }
      const int len = w + e.code_bits;
      const int k = code.find(len, bits & ((1 << len) - 1));
      if (k < 0) {
        check(e.operation == HUF_INVALID && may_be_unused);
      } else {
        const Leaf leaf = leaf_of(caller, code.symbols[k]);
        check(e.operation == leaf.operation && e.value == leaf.value);
        check(!reached[k]);
        reached[k] = true;
      }
    }
  }
};

void check_tables(const HufBuild& b, const Caller& c, const Canonical& code, bool may_be_unused) {
  check(b.root != nullptr && b.root->table != nullptr);
  check(b.lookup_bits == width_of(*b.root->table));
  Walk walk{c, code, may_be_unused, {}, std::vector<bool>(code.symbols.size())};
  walk.visit(*b.root->table, 0, 0);

  // Every table of the list is reached through the links, and no other.
  std::size_t listed = 0;
  for (const HufList* l = b.root.get(); l != nullptr; l = l->next.get()) {
    check(walk.seen.count(l->table.get()) == 1);
    ++listed;
  }
  check(listed == walk.seen.size());
  // Every symbol's word is a leaf somewhere, so no link hides it.
  for (const bool r : walk.reached) check(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Caller& c = kCallers[data[0] % kCallers.size()];
  const int n = c.n_min + data[1] % (c.n_max - c.n_min + 1);

  std::array<std::int32_t, 288> lengths{};
  for (int i = 0; i < n && 2 + i / 2 < static_cast<int>(size); ++i) {
    const int nibble = (data[2 + i / 2] >> (4 * (i % 2))) & 0x0F;
    lengths[i] = nibble % (c.max_length + 1);
  }

  const HufBuild b(lengths.data(), n, c.s, c.base, c.extra, c.lookup);

  // Kraft sum in units of 2^-16: 65,536 for a complete code.
  std::int64_t kraft = 0;
  int kmin = 17;
  int g = 0;
  for (int i = 0; i < n; ++i) {
    if (lengths[i] == 0) continue;
    kraft += std::int64_t{1} << (16 - lengths[i]);
    kmin = std::min(kmin, static_cast<int>(lengths[i]));
    g = std::max(g, static_cast<int>(lengths[i]));
  }
  constexpr std::int64_t kFull = std::int64_t{1} << 16;

  if (g == 0) {
    check(b.status == HUF_COMPLETE && b.root == nullptr && b.lookup_bits == 0);
  } else if (kraft > kFull) {
    check(b.status == HUF_OVERSUBSCRIBED && b.root == nullptr);
    check(b.lookup_bits == std::min(std::max(c.lookup, kmin), g));
  } else {
    // A single one-bit word counts as complete; its spare word is unused.
    const bool complete = kraft == kFull || g == 1;
    check(b.status == (complete ? HUF_COMPLETE : HUF_INCOMPLETE));
    check_tables(b, c, Canonical(lengths.data(), n), kraft < kFull);
  }
  return 0;
}
