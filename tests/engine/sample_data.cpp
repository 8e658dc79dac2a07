// Generators of the sample inputs.
#include "tests/engine/sample_data.h"

#include <array>
#include <random>

using namespace tarrow;

namespace engine_test {

namespace {

// Words drawn with a skewed distribution give text-like matches and literals.
Bytes text(std::size_t size, std::mt19937& rng) {
  static const std::array<const char*, 24> kWords = {
      "the",     "window",  "of",     "a",        "decoder", "holds", "bytes",    "and",
      "Huffman", "codes",   "stream", "block",    "length",  "in",    "output",   "distance",
      "table",   "literal", "end",    "symbols,", "which",   "is",    "batch.\n", "zlib"};
  std::geometric_distribution<int> pick(0.18);
  Bytes out;
  while (out.size() < size) {
    const char* word = kWords[static_cast<std::size_t>(pick(rng)) % kWords.size()];
    for (const char* c = word; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

// Records of little-endian counters, small integers and a few random bytes,
// like tables in a binary file.
Bytes binary(std::size_t size, std::mt19937& rng) {
  Bytes out;
  std::uint32_t counter = rng() & 0xFFFF;
  while (out.size() < size) {
    counter += 1 + rng() % 7;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(rng() % 16));
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(rng()));
    out.push_back(0xFF);
  }
  out.resize(size);
  return out;
}

Bytes random_bytes(std::size_t size, std::mt19937& rng) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Runs of one byte, from a few bytes up to far beyond the longest match.
Bytes runs(std::size_t size, std::mt19937& rng) {
  Bytes out;
  while (out.size() < size) {
    const auto byte = static_cast<std::uint8_t>(rng() % 4);
    const std::size_t run = rng() % 3 == 0 ? 1 + rng() % 8 : 100 + rng() % 40000;
    out.insert(out.end(), run, byte);
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string kind_name(DataKind kind) {
  switch (kind) {
    case DataKind::kText:
      return "text";
    case DataKind::kBinary:
      return "binary";
    case DataKind::kRandom:
      return "random";
    case DataKind::kRuns:
      return "runs";
  }
  return "unknown";
}

Bytes make_data(DataKind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed * 7919u + static_cast<std::uint32_t>(kind));
  switch (kind) {
    case DataKind::kText:
      return text(size, rng);
    case DataKind::kBinary:
      return binary(size, rng);
    case DataKind::kRandom:
      return random_bytes(size, rng);
    case DataKind::kRuns:
      return runs(size, rng);
  }
  return {};
}

}  // namespace engine_test
