// The corpus folder chosen at configure time, each file's data re-wrapped as
// gzip (its DEFLATE data unchanged) and decoded in parallel with small chunks
// and single-threaded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>

#include "tests/parallel/parallel_support.h"

#ifndef TARROW_CORPUS_DIR
#define TARROW_CORPUS_DIR ""
#endif

namespace parallel_test {
namespace {

std::vector<std::filesystem::path> corpus_files() {
  return engine_test::corpus_files(TARROW_CORPUS_DIR);
}

// The zlib stream's DEFLATE data between a gzip header and trailer.
Bytes as_gzip(const Bytes& zlib_stream) {
  const Bytes data = engine_test::zlib_decompress(zlib_stream);
  constexpr std::size_t kZlibHeader = 2;
  constexpr std::size_t kAdler = 4;
  const Bytes body(zlib_stream.begin() + kZlibHeader, zlib_stream.end() - kAdler);
  return api_test::wrap(TARROW_GZIP, body, data);
}

TEST(ParallelCorpus, FolderHasFiles) {
  EXPECT_FALSE(corpus_files().empty()) << "no *.zz in '" << TARROW_CORPUS_DIR << "'";
}

class ParallelCorpus : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(ParallelCorpus, SameAsSingleThreaded) {
  const Bytes in = as_gzip(engine_test::read_file(GetParam()));
  const Outcome want = single_decode(TARROW_GZIP, in);
  ASSERT_EQ(want.status, TARROW_OK);
  for (const Setting& s : {Setting{8, 64 << 10}, Setting{0, 0}}) {
    EXPECT_EQ(difference(parallel_decode(TARROW_GZIP, in, s), want), "") << setting_name(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelCorpus, testing::ValuesIn(corpus_files()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParallelCorpus);

}  // namespace
}  // namespace parallel_test
