// zlib-diff: runs scripts on Debian's zlib and on libtarrow-zlib (or the
// library named by TARROW_ZLIB_CANDIDATE) and prints the first call where they
// differ. Each file is taken as the fuzz target's input (control bytes, then
// the stream); with --stream FILE, the file is a stream decoded in each format
// with several splits and flush modes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/zlib/harness.h"
#include "tests/zlib/scripts.h"

namespace {

using namespace zlib_test;

Bytes read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(std::string("cannot read ") + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

bool report(const std::string& what, const Script& script) {
  const auto d = compare_on(reference_api(), candidate_api(), script);
  if (!d) return true;
  std::printf("%s: differs at %s\n", what.c_str(), d->report.c_str());
  return false;
}

bool stream_battery(const char* path) {
  const Bytes stream = read_file(path);
  bool same = true;
  std::mt19937 rng(1);
  for (Format f : {Format::raw, Format::zlib, Format::gzip, Format::automatic}) {
    for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FINISH, Z_BLOCK, Z_TREES}) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{97}, std::size_t{16384}, std::size_t{1} << 30}) {
        Script script;
        script.out_capacity = stream.size() * 1040 + 65536;
        const std::size_t blob = add_blob(script, stream);
        script.ops.push_back(op(Call::init2, window_bits(f, 15)));
        Op in = op(Call::input);
        in.blob = blob;
        script.ops.push_back(in);
        Splits s;
        s.in_max = piece;
        s.out_max = piece * 2;
        s.flush = flush;
        add_inflates(script, blob, stream.size() * 4, s, rng);
        script.ops.push_back(op(Call::end));
        const std::string what = std::string(path) + " windowBits " + std::to_string(window_bits(f, 15)) +
                                 " flush " + std::to_string(flush) + " piece " + std::to_string(piece);
        if (!report(what, script)) {
          same = false;
          break;
        }
      }
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zlib-diff FUZZ-INPUT... | zlib-diff --stream FILE...\n");
    return 2;
  }
  try {
    const bool streams = std::string(argv[1]) == "--stream";
    bool same = true;
    for (int i = streams ? 2 : 1; i < argc; ++i) {
      if (streams) {
        same = stream_battery(argv[i]) && same;
      } else {
        const Bytes input = read_file(argv[i]);
        same = report(argv[i], script_from_bytes(input.data(), input.size())) && same;
      }
    }
    std::printf("%s\n", same ? "no differences" : "differences found");
    return same ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zlib-diff: %s\n", e.what());
    return 2;
  }
}
