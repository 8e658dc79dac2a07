// Files of the real compressors at each of their levels (gzip, pigz with and
// without independent blocks, igzip, libdeflate-gzip), decoded in parallel
// and single-threaded. The programs run from the test through the shell; a
// program that is not installed is reported and skipped (the CI installs
// them all). Not on Windows, whose shell has none of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/sample_data.h"
#include "tests/parallel/parallel_support.h"

#ifndef _WIN32
#include <unistd.h>  // getpid
#endif

namespace parallel_test {
namespace {

#ifndef _WIN32

struct Compressor {
  std::string program;
  std::vector<std::string> options;  // one file per entry: the levels and modes
};

const std::vector<Compressor>& compressors() {
  static const std::vector<Compressor> list = {
      {"gzip", {"-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9"}},
      {"pigz", {"-1", "-6", "-9", "-11", "-6 -i", "-9 -i -b 32"}},
      {"igzip", {"-0", "-1", "-2", "-3"}},
      {"libdeflate-gzip",
       {"-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9", "-10", "-11", "-12"}},
  };
  return list;
}

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder with the test's data in it, removed at the end.
class CompressorFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tarrow-parallel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    data_ = api_test::concat(engine_test::make_data(engine_test::DataKind::kText, 700 << 10, 3),
                             engine_test::make_data(engine_test::DataKind::kBinary, 500 << 10, 4));
    std::ofstream(dir_ / "data", std::ios::binary)
        .write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The program's output for the data, or empty if it failed.
  Bytes compress(const std::string& program, const std::string& options) const {
    const std::filesystem::path out = dir_ / "data.gz";
    const std::string command = program + " " + options + " -c '" + (dir_ / "data").string() +
                                "' > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return read_all(out);
  }

  std::filesystem::path dir_;
  Bytes data_;
};

TEST_F(CompressorFiles, SameAsSingleThreaded) {
  std::string missing;
  for (const Compressor& c : compressors()) {
    if (!installed(c.program)) {
      missing += " " + c.program;
      continue;
    }
    for (const std::string& options : c.options) {
      const Bytes in = compress(c.program, options);
      ASSERT_FALSE(in.empty()) << c.program << " " << options << " failed";
      const Outcome want = single_decode(TARROW_GZIP, in);
      ASSERT_EQ(want.status, TARROW_OK) << c.program << " " << options;
      ASSERT_EQ(want.output, data_) << c.program << " " << options;
      for (const Setting& s : {Setting{3, 4096}, Setting{8, 7000}}) {
        EXPECT_EQ(difference(parallel_decode(TARROW_GZIP, in, s), want), "")
            << c.program << " " << options << ", " << setting_name(s);
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

#endif

}  // namespace
}  // namespace parallel_test
