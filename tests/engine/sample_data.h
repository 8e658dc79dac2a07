// Seeded inputs for the comparisons with zlib: text, structured binary, random
// bytes and long runs, each reproducible from its size and seed.
#pragma once

#include <cstdint>
#include <string>

#include "tests/engine/streams.h"

namespace engine_test {

enum class DataKind { kText, kBinary, kRandom, kRuns };

std::string kind_name(DataKind kind);
Bytes make_data(DataKind kind, std::size_t size, std::uint32_t seed = 1);

}  // namespace engine_test
