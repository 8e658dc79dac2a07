// Decodes gzip data from standard input to standard output, 64 KiB at a time.
#include <array>
#include <cstdio>
#include <span>
#include <tarrow.hpp>

int main() {
  static std::array<std::uint8_t, 1 << 16> in, out;
  tarrow::Stream stream(tarrow::Format::gzip);
  std::span<const std::uint8_t> rest;  // input read and not yet used
  tarrow::Result r{.status = tarrow::Status::more};
  while (r.status == tarrow::Status::more) {
    if (rest.empty() && r.out_size < out.size()) {  // all input used, and out not filled
      rest = std::span(in).first(std::fread(in.data(), 1, in.size(), stdin));
      if (rest.empty()) break;  // no more input, and the stream is not finished
    }
    r = stream.step(rest, out);
    rest = rest.subspan(r.in_used);
    std::fwrite(out.data(), 1, r.out_size, stdout);
  }
  if (r.status == tarrow::Status::more) return std::fprintf(stderr, "truncated input\n"), 1;
  if (!r) return std::fprintf(stderr, "%s\n", tarrow::status_text(r.status)), 1;
}
