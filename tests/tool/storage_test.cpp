// The program's output storage: prepared before the timer, it must never
// change what a decode produces or reports, must take the decode's growth
// without copying, and must shrink, not fail, when the system refuses it.
// This binary's global operator new (counting_new) refuses allocations on
// demand, as a system under a memory limit would.
#include "tool/storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "tests/engine/counting_new.h"
#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace {

using engine_test::Bytes;
using engine_test::DataKind;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Decodes input into output as the program does; the raised message, or "".
std::string decode_into(const Bytes& input, Bytes& output) {
  Inflater inflater;
  return engine_test::raised_by([&] { inflater.zip_inflate(input, 0, output); });
}

TEST(OutputBound, CoversTheLargestExpansionWithoutOverflow) {
  const std::size_t look_ahead = output_bound(0);
  EXPECT_GT(look_ahead, 0u);
  EXPECT_EQ(output_bound(1), 1032 + look_ahead);
  EXPECT_EQ(output_bound(1'000'000), 1'032'000'000 + look_ahead);
  EXPECT_EQ(output_bound(std::numeric_limits<std::size_t>::max() / 1000),
            std::numeric_limits<std::size_t>::max());
}

// What prepare_output makes of a stream: exactly its decoded size (an output
// many times its input, counted), a page (a small file, not counted), or an
// estimate within a bound.
enum class Prepared { kExact, kPage, kEstimate };

struct StreamCase {
  const char* name;
  Bytes (*make)();  // made in the test, not when the tests are listed
  Prepared prepared;
};

// Test listings show a case by its name, not its bytes (which hold addresses).
void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

using engine_test::make_data;
using engine_test::zlib_compress;

// Streams that decode within the elements made before the decode, and
// streams whose output outgrows them many times over.
const StreamCase kStreamCases[] = {
    {"empty", [] { return zlib_compress({}); }, Prepared::kPage},
    {"text_4KB_in_a_small_file", [] { return zlib_compress(make_data(DataKind::kText, 4096)); },
     Prepared::kPage},
    {"text_1MB", [] { return zlib_compress(make_data(DataKind::kText, kMiB)); },
     Prepared::kEstimate},
    {"random_3MB", [] { return zlib_compress(make_data(DataKind::kRandom, 3 * kMiB)); },
     Prepared::kEstimate},
    {"stored_300KB",
     [] { return zlib_compress(make_data(DataKind::kBinary, 300'000), {.level = 0}); },
     Prepared::kEstimate},
    {"runs_24MB", [] { return zlib_compress(make_data(DataKind::kRuns, 24 * kMiB), {.level = 9}); },
     Prepared::kExact},
    {"zeros_40MB", [] { return zlib_compress(Bytes(40 * kMiB), {.level = 9}); }, Prepared::kExact},
};

class PreparedOutput : public testing::TestWithParam<StreamCase> {};

// The decode writes over the prepared elements and grows into the reserved
// capacity: the same bytes as zlib's, in the storage prepared for them.
TEST_P(PreparedOutput, DecodesAsZlibWithoutMovingTheStorage) {
  const Bytes input = GetParam().make();
  const Bytes expected = engine_test::zlib_decompress(input);
  Bytes output;
  prepare_output(output, input);
  ASSERT_GE(output.capacity(), output_bound(input.size()));
  switch (GetParam().prepared) {
    case Prepared::kExact:
      EXPECT_EQ(output.size(), expected.size());
      break;
    case Prepared::kPage:
      EXPECT_EQ(output.size(), 4096u);
      break;
    case Prepared::kEstimate:
      EXPECT_LE(output.size(), input.size() + 6 * kMiB);
      break;
  }
  const std::uint8_t* storage = output.data();

  EXPECT_EQ(decode_into(input, output), "");
  EXPECT_EQ(output, expected);
  EXPECT_EQ(output.data(), storage);
}

INSTANTIATE_TEST_SUITE_P(Streams, PreparedOutput, testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream whose header the decode refuses is given an empty vector, so the
// reported size stays 0; a stream too short for a header, too.
TEST(PreparedOutput, StaysEmptyForARefusedHeader) {
  const struct {
    const char* why;
    Bytes input;
  } cases[] = {
      {"header check", {0x78, 0x9D, 0x01, 0x00}},
      {"method 9", {0x79, 0x01, 0x01, 0x00}},
      {"preset dictionary", {0x78, 0x3F, 0x01, 0x00}},
      {"one byte", {0x78}},
      {"no byte", {}},
  };
  for (const auto& c : cases) {
    Bytes output;
    prepare_output(output, c.input);
    EXPECT_TRUE(output.empty()) << c.why;
    EXPECT_NE(decode_into(c.input, output), "") << c.why;
    EXPECT_TRUE(output.empty()) << c.why;
  }
}

// 40 MiB of zeros in a stream padded to 1 MiB: the reservation asks for about
// 1 GiB, far beyond the memory allowed here.
Bytes zeros_in_padded_stream() {
  Bytes stream = engine_test::zlib_compress(Bytes(40 * kMiB), {.level = 9});
  stream.resize(kMiB);  // bytes after the final block are never read
  return stream;
}

// Refused, the reservation keeps nearly all of the largest one granted, so an
// output of more than half the memory allowed still decodes, in place: a
// vector grown past a smaller reservation would need its old and its new
// storage at once.
TEST(RefusedReservation, KeepsNearlyAllThatIsGrantedAndDecodesInPlace) {
  const Bytes input = zeros_in_padded_stream();
  for (const std::size_t limit : {48 * kMiB, 110 * kMiB}) {
    Bytes output;
    const std::uint8_t* storage = nullptr;
    std::string error;
    {
      const counting_new::FailureScope limited(0, counting_new::live_bytes() + limit);
      prepare_output(output, input);
      storage = output.data();
      error = decode_into(input, output);
    }
    EXPECT_GT(output.capacity(), limit - 4 * kMiB) << limit;
    EXPECT_LE(output.capacity(), limit) << limit;
    EXPECT_EQ(error, "") << limit;
    EXPECT_EQ(output, Bytes(40 * kMiB)) << limit;
    EXPECT_EQ(output.data(), storage) << limit;
  }
}

// Every reservation refused: the vector is left to grow from nothing.
TEST(RefusedReservation, NoneGrantedStillDecodesRight) {
  const Bytes input = zeros_in_padded_stream();
  Bytes output;
  {
    const counting_new::FailureScope limited(0, counting_new::live_bytes() + 32 * 1024);
    prepare_output(output, input);
  }
  EXPECT_EQ(output.capacity(), 0u);
  EXPECT_EQ(decode_into(input, output), "");
  EXPECT_EQ(output, Bytes(40 * kMiB));
}

}  // namespace
