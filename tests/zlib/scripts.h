// Builders of Scripts: streams made with the process's zlib (deflate), and the
// inflate calls that decode them in pieces. Shared by the differential tests,
// the fuzz target and the zlib-diff program.
#pragma once

#include <cstddef>
#include <random>

#include <zlib.h>

#include "tests/zlib/script.h"

namespace zlib_test {

enum class Format { raw, zlib, gzip, automatic };

// windowBits for inflateInit2 or deflateInit2: -w, w, w + 16, w + 32.
int window_bits(Format format, int bits);

// Data that compresses to every kind of block: runs, text-like repeats with
// near and far matches, and random bytes.
Bytes make_data(std::mt19937& rng, std::size_t size);

struct DeflateOptions {
  Format format = Format::zlib;  // automatic is taken as zlib
  int bits = 15;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  Bytes dictionary;
  bool full_header = false;  // gzip: text, time, extra, name, comment and header CRC
  int flush = Z_NO_FLUSH;    // deflate's flush between pieces of `piece` bytes
  std::size_t piece = 0;     // 0: one piece
};

Bytes deflate_data(const Bytes& data, const DeflateOptions& options);

// How the inflate calls are cut: input handed and output room per call, each
// drawn from 1 .. max (or exactly max when fixed); flush as given, or drawn
// from all five when random_flush.
struct Splits {
  std::size_t in_max = 1 << 16;
  std::size_t out_max = 1 << 16;
  bool in_fixed = false;
  bool out_fixed = false;
  int flush = Z_NO_FLUSH;
  bool random_flush = false;
};

// Appends enough inflate calls on `stream` to decode blobs[blob] (of about
// `out_size` bytes decoded) from the current position, and a few more.
void add_inflates(Script& script, std::size_t blob, std::size_t out_size, const Splits& splits,
                  std::mt19937& rng, int stream = 0);

std::size_t add_blob(Script& script, Bytes blob);

Op op(Call call, int a = 0, int b = 0);

// A script from arbitrary bytes (the fuzz target's and zlib-diff's input): the
// first bytes choose the format, window, splits, flush modes and extra calls,
// the rest is the stream.
Script script_from_bytes(const std::uint8_t* data, std::size_t size);

}  // namespace zlib_test
