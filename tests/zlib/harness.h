// The differential harness: runs one Script on an implementation and records
// what every call returned and left in the z_stream, then finds the first call
// where two such traces differ.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/zlib/script.h"
#include "tests/zlib/zlib_api.h"

namespace zlib_test {

// What one call left: its return value, the z_stream's fields (msg as text,
// pointers as offsets into the buffers the script handed), the outputs it
// filled, as named fields in a fixed order, and the bytes it wrote.
struct Snapshot {
  std::string call;
  std::vector<std::pair<std::string, std::string>> fields;
  Bytes output;
};

using Trace = std::vector<Snapshot>;

Trace run_script(const ZlibApi& api, const Script& script);

struct Difference {
  std::size_t call_index = 0;
  std::string report;  // the call, the field and both values, and the call's other fields
};

std::optional<Difference> first_difference(const Trace& a, const std::string& a_name,
                                           const Trace& b, const std::string& b_name);

// Runs the script on both and returns the first difference.
std::optional<Difference> compare_on(const ZlibApi& a, const ZlibApi& b, const Script& script);

}  // namespace zlib_test
