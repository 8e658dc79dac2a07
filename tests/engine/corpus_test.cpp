// Every *.zz stream in the corpus folder chosen at configure time, decoded by
// the Inflater (default decode and careful path alone) and by zlib.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/streams.h"

#ifndef TARROW_CORPUS_DIR
#define TARROW_CORPUS_DIR ""
#endif

using namespace tarrow;

namespace engine_test {
namespace {

// The qualified name reaches the function in engine_test that takes a folder; unqualified, the
// name would find this wrapper, which takes no argument.
std::vector<std::filesystem::path> corpus_files() {
  return engine_test::corpus_files(TARROW_CORPUS_DIR);
}

TEST(Corpus, FolderHoldsStreams) {
  EXPECT_FALSE(corpus_files().empty()) << "no *.zz in '" << TARROW_CORPUS_DIR << "'";
}

class CorpusTest : public testing::TestWithParam<std::tuple<std::filesystem::path, bool>> {};
// ValuesIn gives no tests for an empty list, which GoogleTest would report as a failure of its
// own. This leaves FolderHoldsStreams as the one test that reports it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);

TEST_P(CorpusTest, SameBytesAsZlib) {
  const auto& [path, careful_only] = GetParam();
  const Bytes stream = read_file(path);
  ASSERT_FALSE(stream.empty()) << path;
  const Bytes want = zlib_decompress(stream);
  const Decoded d = decode(stream, careful_only);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.output.size(), want.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print both outputs; the sizes above
  // still show as numbers.
  EXPECT_TRUE(d.output == want);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest,
                         testing::Combine(testing::ValuesIn(corpus_files()), testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).filename().string();
                           // GoogleTest takes only letters, digits and underscores, without
                           // duplicates: a-b.zz becomes a_b_zz_default and a_b_zz_careful.
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name + (std::get<1>(info.param) ? "_careful" : "_default");
                         });

}  // namespace
}  // namespace engine_test
