// bench-sample: writes a small zlib stream for the benchmark's smoke test. The
// stream holds a stored, a fixed-code and a dynamic-code block, so one short
// run passes through every block type of every engine.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPartBytes = 16 * 1024;  // text per block type
constexpr int kCompressedLevel = 6;

// Deterministic text of repeated words, so that the codes find matches.
std::string sample_text(std::size_t size) {
  static const char* const kWords[] = {"stream ",   "window ",  "block ", "code ", "length ",
                                       "distance ", "literal ", "table ", "bits ", "\n"};
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % std::size(kWords)];
  }
  text.resize(size);
  return text;
}

bool deflate_part(z_stream& stream, const std::string& part, int flush) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
  stream.avail_in = static_cast<uInt>(part.size());
  const int status = deflate(&stream, flush);
  return stream.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench-sample OUTFILE\n", stderr);
    return 2;
  }
  const std::string text = sample_text(3 * kPartBytes);
  std::vector<Bytef> out(compressBound(static_cast<uLong>(text.size())) * 2);
  z_stream stream{};
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateParams ends the current block when the level or strategy changes.
  bool ok = deflateInit(&stream, Z_NO_COMPRESSION) == Z_OK &&
            deflate_part(stream, text.substr(0, kPartBytes), Z_NO_FLUSH) &&
            deflateParams(&stream, kCompressedLevel, Z_FIXED) == Z_OK &&
            deflate_part(stream, text.substr(kPartBytes, kPartBytes), Z_NO_FLUSH) &&
            deflateParams(&stream, kCompressedLevel, Z_DEFAULT_STRATEGY) == Z_OK &&
            deflate_part(stream, text.substr(2 * kPartBytes), Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);

  std::FILE* file = ok ? std::fopen(argv[1], "wb") : nullptr;
  ok = file != nullptr && std::fwrite(out.data(), 1, size, file) == size;
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "bench-sample: cannot make %s\n", argv[1]);
    return 1;
  }
  return 0;
}
