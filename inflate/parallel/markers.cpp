#include "inflate/parallel/markers.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarrow {

namespace {

// The byte of every symbol: the 256 literals, then the window. Markers
// below kMarkerBase + lowest name bytes before the member; none do when the
// window is whole.
struct SymbolBytes {
  std::uint8_t bytes[kMarkerBase + kWindowSize];
  std::uint16_t lowest;
  explicit SymbolBytes(const Window& before)
      : lowest(static_cast<std::uint16_t>(kWindowSize - before.size)) {
    for (unsigned v = 0; v < kMarkerBase; ++v) bytes[v] = static_cast<std::uint8_t>(v);
    std::memcpy(bytes + kMarkerBase, before.bytes, kWindowSize);
  }
};

// Resolves symbols[0..count) to out in blocks that are read whole before
// their bytes are written, so out may be the symbols' own storage. A block
// without a marker only narrows its symbols; one with markers looks every
// symbol up in the table.
bool resolve_blocks(const std::uint16_t* symbols, std::size_t count,
                    const SymbolBytes& symbol_bytes, std::uint8_t* out) {
  const std::uint8_t* const table = symbol_bytes.bytes;
  const std::uint16_t lowest = symbol_bytes.lowest;
  // Literals wrap around to large values.
  const auto names_missing = [lowest](std::uint16_t v) {
    return static_cast<std::uint16_t>(v - kMarkerBase) < lowest;
  };
  constexpr std::size_t kBlock = 32;
  bool bad = false;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    // Fixed sizes, so that the copies and the tests compile to vector code.
    std::uint16_t v[kBlock];
    std::memcpy(v, symbols + i, sizeof v);
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= v[k];
    if (any < kMarkerBase) {
      std::uint8_t b[kBlock];
      for (std::size_t k = 0; k < kBlock; ++k) b[k] = static_cast<std::uint8_t>(v[k]);
      std::memcpy(out + i, b, sizeof b);
      continue;
    }
    // One lookup each, in order: byte i + k overwrites symbol (i + k) / 2 at
    // most, which is read already. The decoder writes nothing above the last
    // marker.
    if (lowest > 0) {
      std::uint16_t missing = 0;
      for (std::size_t k = 0; k < kBlock; ++k) missing |= names_missing(v[k]);
      bad |= missing != 0;
    }
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = table[v[k]];
  }
  // The tail: each symbol is read before its byte is written, at or below it.
  for (; i < count; ++i) {
    const std::uint16_t v = symbols[i];
    bad |= names_missing(v);
    out[i] = table[v];
  }
  return !bad;
}

#if defined(__SSE2__)
// resolve_blocks with SSE2 for what the compiler leaves scalar there: the
// test of a block for markers (one compare of the blocks' OR), the narrowing
// of a block without any, and lookups that read the symbols in place.
// Aligned, so that the loop's speed does not change with the code before it.
[[gnu::aligned(64)]] bool resolve_sse2(const std::uint16_t* symbols, std::size_t count,
                                       const Window& before, std::uint8_t* out) {
  const SymbolBytes symbol_bytes(before);
  const std::uint8_t* const table = symbol_bytes.bytes;
  const std::uint16_t lowest = symbol_bytes.lowest;
  const __m128i high_bytes = _mm_set1_epi16(static_cast<short>(0xFF00));
  constexpr std::size_t kBlock = 32;
  bool bad = false;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    const auto* p = reinterpret_cast<const __m128i*>(symbols + i);
    const __m128i v0 = _mm_loadu_si128(p);
    const __m128i v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2);
    const __m128i v3 = _mm_loadu_si128(p + 3);
    const __m128i any = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, high_bytes), _mm_setzero_si128())) ==
        0xFFFF) {
      // The loads are done: the stores may cover the block's own symbols.
      auto* q = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(q, _mm_packus_epi16(v0, v1));
      _mm_storeu_si128(q + 1, _mm_packus_epi16(v2, v3));
      continue;
    }
    if (lowest > 0) {
      std::uint16_t missing = 0;
      for (std::size_t k = 0; k < kBlock; ++k) {
        missing |= static_cast<std::uint16_t>(symbols[i + k] - kMarkerBase) < lowest;
      }
      bad |= missing != 0;
    }
    // In order, as in resolve_blocks.
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = table[symbols[i + k]];
  }
  return resolve_blocks(symbols + i, count - i, symbol_bytes, out + i) && !bad;
}
#endif

bool resolve(const std::uint16_t* symbols, std::size_t count, const Window& before,
             std::uint8_t* out) {
#if defined(__SSE2__)
  return resolve_sse2(symbols, count, before, out);
#else
  return resolve_blocks(symbols, count, SymbolBytes(before), out);
#endif
}

}  // namespace

bool resolve_in_place(std::uint16_t* symbols, std::size_t count, const Window& before) {
  return resolve(symbols, count, before, reinterpret_cast<std::uint8_t*>(symbols));
}

bool resolve_in_place_at(std::uint16_t* symbols, std::size_t from, std::size_t count,
                         std::size_t to, const Window& before) {
  // The loops read every symbol before the byte over it is written.
  return resolve(symbols + from, count, before, reinterpret_cast<std::uint8_t*>(symbols) + to);
}

bool resolve_into(const std::uint16_t* symbols, std::size_t count, const Window& before,
                  std::uint8_t* out) {
  return resolve(symbols, count, before, out);
}

bool resolve_into_portable(const std::uint16_t* symbols, std::size_t count, const Window& before,
                           std::uint8_t* out) {
  return resolve_blocks(symbols, count, SymbolBytes(before), out);
}

}  // namespace tarrow
