// Decodes a gzip file of at most 1 GiB of output to standard output with tarrow.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <tarrow.hpp>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: example FILE\n"), 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> in{std::istreambuf_iterator<char>(file), {}};

  tarrow::Decoder decoder;
  std::vector<std::uint8_t> out;
  const tarrow::Result r = decoder.decompress(tarrow::Format::gzip, in, out, std::size_t{1} << 30);
  if (!r) return std::fprintf(stderr, "%s: %s\n", argv[1], tarrow::status_text(r.status)), 1;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "%zu bytes from %zu of %zu\n", out.size(), r.in_used, in.size());
}
