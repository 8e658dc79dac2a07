// The corpus folder chosen at configure time through the C interface: every
// *.zz stream as zlib, and the same data compressed again as gzip by zlib, each
// compared with zlib's decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "tests/api/api_support.h"

#ifndef TARROW_CORPUS_DIR
// Holds the tarrow decoder to zlib's output on real files. The folder is listed once to check that
// it has streams and once to make a test for each file; each test takes zlib's decode as the truth
// and passes it to expect_decodes for both formats.
#define TARROW_CORPUS_DIR ""
#endif

namespace api_test {
namespace {

using engine_test::read_file;

std::vector<std::filesystem::path> corpus_files() {
  return engine_test::corpus_files(TARROW_CORPUS_DIR);
}

TEST(Corpus, FolderHoldsStreams) {
  EXPECT_FALSE(corpus_files().empty()) << "no *.zz in '" << TARROW_CORPUS_DIR << "'";
}

class CorpusGzipTest : public testing::TestWithParam<std::filesystem::path> {};
// An empty folder gives no parameters, which GoogleTest would otherwise report as a failure of its
// own; FolderHoldsStreams reports it instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusGzipTest);

void expect_decodes(tarrow_decoder* d, tarrow_format f, const Bytes& stream, const Bytes& want) {
  SCOPED_TRACE(format_name(f));
  // The room is exactly the expected size, so even one byte too many cannot pass.
  const Result r = decompress(d, f, stream, want.size());
  EXPECT_EQ(r.status, TARROW_OK);
  EXPECT_EQ(r.in_used, stream.size());
  EXPECT_EQ(r.out_size, want.size());
  EXPECT_TRUE(r.output == want) << first_difference(r.output, want);
}

TEST_P(CorpusGzipTest, ZlibAndGzipAsZlibDecodes) {
  const Bytes stream = read_file(GetParam());
  ASSERT_FALSE(stream.empty()) << GetParam();
  const Reference z = reference_inflate(stream, TARROW_ZLIB);
  // A cut or damaged file stops here, as its partial output would be no reference.
  ASSERT_EQ(z.rc, Z_STREAM_END) << z.message;
  const DecoderPtr d = new_decoder();
  expect_decodes(d.get(), TARROW_ZLIB, stream, z.output);
  expect_decodes(d.get(), TARROW_GZIP, compress(z.output, TARROW_GZIP), z.output);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusGzipTest, testing::ValuesIn(corpus_files()),
                         [](const auto& info) {
                           std::string name = info.param.filename().string();
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "a-1.zz" becomes "a_1_zz".
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

}  // namespace
}  // namespace api_test
