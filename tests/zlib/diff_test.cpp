// libtarrow-zlib against Debian's zlib, loaded side by side: every case is a
// script of calls, run on both; the first call whose return value, z_stream
// fields or output differ fails the case with both values.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/zlib/harness.h"
#include "tests/zlib/scripts.h"

namespace zlib_test {
namespace {

struct Case {
  std::string name;
  std::function<Script()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void expect_same(const Script& script) {
  const auto difference = compare_on(reference_api(), candidate_api(), script);
  EXPECT_FALSE(difference) << difference->report;
}

const char* format_name(Format f) {
  static const char* const kNames[] = {"raw", "zlib", "gzip", "auto"};
  return kNames[static_cast<int>(f)];
}

// A stream of `size` bytes from `seed`, decoded with the splits given.
Script decode_case(std::uint32_t seed, Format format, int bits, std::size_t size, Splits splits,
                   DeflateOptions deflate = {}) {
  std::mt19937 rng(seed);
  Script script;
  deflate.format = format == Format::automatic ? (seed % 2 ? Format::gzip : Format::zlib) : format;
  deflate.bits = bits;
  deflate.level = static_cast<int>(seed % 10);
  const Bytes data = make_data(rng, size);
  const std::size_t blob = add_blob(script, deflate_data(data, deflate));
  script.ops.push_back(op(Call::init2, window_bits(format, bits)));
  Op in = op(Call::input);
  in.blob = blob;
  script.ops.push_back(in);
  add_inflates(script, blob, data.size(), splits, rng);
  script.ops.push_back(op(Call::end));
  return script;
}

Splits random_splits(std::size_t in_max, std::size_t out_max, int flush = Z_NO_FLUSH) {
  Splits s;
  s.in_max = in_max;
  s.out_max = out_max;
  s.flush = flush;
  return s;
}

std::vector<Case> stream_cases() {
  std::vector<Case> cases;
  const Format formats[] = {Format::raw, Format::zlib, Format::gzip, Format::automatic};
  for (Format f : formats) {
    for (int bits = 8; bits <= 15; ++bits) {
      const std::uint32_t seed = static_cast<std::uint32_t>(static_cast<int>(f) * 100 + bits);
      cases.push_back({std::string(format_name(f)) + "_window" + std::to_string(bits), [=] {
                         return decode_case(seed, f, bits, 40000, random_splits(3000, 5000));
                       }});
    }
  }
  const char* const flush_names[] = {"no_flush", "", "sync_flush", "", "finish", "block", "trees"};
  for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FINISH, Z_BLOCK, Z_TREES}) {
    cases.push_back({std::string("flush_") + flush_names[flush], [=] {
                       DeflateOptions d;
                       d.flush = Z_SYNC_FLUSH;
                       d.piece = 5000;
                       return decode_case(500 + flush, Format::zlib, 15, 30000, random_splits(700, 900, flush), d);
                     }});
  }
  cases.push_back({"flush_drawn_per_call", [] {
                     Splits s = random_splits(400, 600);
                     s.random_flush = true;
                     DeflateOptions d;
                     d.flush = Z_FULL_FLUSH;
                     d.piece = 3000;
                     return decode_case(600, Format::gzip, 15, 20000, s, d);
                   }});
  cases.push_back({"one_byte_in_and_out", [] {
                     Splits s = random_splits(1, 1);
                     s.in_fixed = s.out_fixed = true;
                     return decode_case(700, Format::gzip, 15, 3000, s);
                   }});
  cases.push_back({"one_byte_in_whole_out", [] {
                     Splits s = random_splits(1, 1 << 20);
                     s.in_fixed = s.out_fixed = true;
                     return decode_case(701, Format::zlib, 15, 5000, s);
                   }});
  cases.push_back({"whole_in_one_byte_out", [] {
                     Splits s = random_splits(1 << 20, 1);
                     s.in_fixed = s.out_fixed = true;
                     return decode_case(702, Format::raw, 15, 5000, s);
                   }});
  cases.push_back({"whole_stream_finish", [] {
                     Splits s = random_splits(1 << 20, 1 << 20, Z_FINISH);
                     s.in_fixed = s.out_fixed = true;
                     return decode_case(703, Format::zlib, 15, 200000, s);
                   }});
  for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
    cases.push_back({"strategy" + std::to_string(strategy), [=] {
                       DeflateOptions d;
                       d.strategy = strategy;
                       return decode_case(800 + strategy, Format::raw, 15, 30000, random_splits(2000, 3000), d);
                     }});
  }
  cases.push_back({"stored_blocks", [] {
                     DeflateOptions d;
                     d.level = 0;
                     Script s = decode_case(900, Format::zlib, 15, 100000, random_splits(5000, 7000), d);
                     return s;
                   }});
  return cases;
}

Op input_op(std::size_t blob, std::size_t from = 0) {
  Op o = op(Call::input);
  o.blob = blob;
  o.in = from;
  return o;
}

Op with_blob(Op o, std::size_t blob, std::size_t in = 0) {
  o.blob = blob;
  o.in = in;
  return o;
}

// A stream made from `data` and the calls that open, feed and end it, with
// `between` after the first inflate call.
struct Builder {
  std::mt19937 rng;
  Script script;
  Bytes data;
  std::size_t stream_blob = 0;

  explicit Builder(std::uint32_t seed, std::size_t size = 20000) : rng(seed), data(make_data(rng, size)) {}

  std::size_t add(const Bytes& b) { return add_blob(script, b); }
  Builder& stream(const DeflateOptions& d) {
    stream_blob = add(deflate_data(data, d));
    return *this;
  }
  Builder& call(Op o) {
    script.ops.push_back(std::move(o));
    return *this;
  }
  Builder& inflates(const Splits& s, int on = 0, std::size_t blob = SIZE_MAX) {
    add_inflates(script, blob == SIZE_MAX ? stream_blob : blob, data.size(), s, rng, on);
    return *this;
  }
};

DeflateOptions deflated(Format f, Bytes dictionary = {}) {
  DeflateOptions d;
  d.format = f;
  d.dictionary = std::move(dictionary);
  return d;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kDictionary = bytes_of("inflate window the of block code length distance literal the dictionary");

std::vector<Case> call_cases() {
  std::vector<Case> cases;
  const Splits small = random_splits(300, 500);
  // Dictionaries: zlib asks for one at the header (Z_NEED_DICT); raw takes one
  // at any time before the data.
  cases.push_back({"dictionary_right", [=] {
                     Builder b(1000);
                     b.stream(deflated(Format::zlib, kDictionary));
                     const std::size_t d = b.add(kDictionary);
                     b.call(op(Call::init)).call(input_op(b.stream_blob));
                     Op first = op(Call::inflate);
                     first.in = 100;
                     first.out = 100;
                     b.call(first).call(op(Call::get_dictionary)).call(with_blob(op(Call::set_dictionary), d));
                     b.call(op(Call::get_dictionary)).inflates(small).call(op(Call::get_dictionary));
                     return b.call(op(Call::end)).script;
                   }});
  cases.push_back({"dictionary_wrong_and_early", [=] {
                     Builder b(1001);
                     b.stream(deflated(Format::zlib, kDictionary));
                     const std::size_t d = b.add(bytes_of("not the dictionary"));
                     b.call(op(Call::init)).call(with_blob(op(Call::set_dictionary), d));
                     b.call(input_op(b.stream_blob)).inflates(small);
                     b.call(with_blob(op(Call::set_dictionary), d)).inflates(small);
                     return b.call(op(Call::end)).script;
                   }});
  cases.push_back({"dictionary_late", [=] {
                     Builder b(1002);
                     b.stream(deflated(Format::zlib, kDictionary));
                     const std::size_t d = b.add(kDictionary);
                     b.call(op(Call::init)).call(input_op(b.stream_blob));
                     for (int i = 0; i < 4; ++i) b.inflates(random_splits(2, 50));
                     b.call(with_blob(op(Call::set_dictionary), d, 20));  // a prefix: wrong Adler-32
                     b.call(with_blob(op(Call::set_dictionary), d)).inflates(small);
                     return b.call(op(Call::end)).script;
                   }});
  cases.push_back({"dictionary_raw_and_longer_than_window", [=] {
                     Builder b(1003);
                     Bytes big = make_data(b.rng, 70000);
                     big.insert(big.end(), kDictionary.begin(), kDictionary.end());
                     DeflateOptions d = deflated(Format::raw, big);
                     d.bits = 10;
                     b.stream(d);
                     const std::size_t dict = b.add(big);
                     b.call(op(Call::init2, -10)).call(with_blob(op(Call::set_dictionary), dict));
                     b.call(op(Call::get_dictionary)).call(input_op(b.stream_blob)).inflates(small);
                     return b.call(op(Call::get_dictionary)).call(op(Call::end)).script;
                   }});
  // gzip headers: every field, read into buffers large, short and absent.
  for (int size : {0, 1, 5, 64}) {
    cases.push_back({"gzip_header_buffers_" + std::to_string(size), [=] {
                       Builder b(1100 + size);
                       DeflateOptions d = deflated(Format::gzip);
                       d.full_header = true;
                       b.stream(d);
                       Op h = op(Call::get_header, size, size);
                       h.in = static_cast<std::size_t>(size);
                       b.call(op(Call::init2, 31)).call(h).call(input_op(b.stream_blob));
                       b.inflates(size == 1 ? random_splits(1, 300) : small);
                       // A second member after a reset: the header is not kept.
                       b.call(op(Call::reset)).call(input_op(b.stream_blob)).inflates(small);
                       b.call(h).call(input_op(b.stream_blob)).inflates(random_splits(7, 1000));
                       return b.call(op(Call::end)).script;
                     }});
  }
  cases.push_back({"gzip_header_on_zlib_stream_and_auto", [=] {
                     Builder b(1200);
                     b.stream(deflated(Format::zlib));
                     b.call(op(Call::init2, 15)).call(op(Call::get_header, 8, 8)).call(op(Call::end));
                     b.call(op(Call::init2, 47)).call(op(Call::get_header, 8, 8));
                     b.call(input_op(b.stream_blob)).inflates(small);
                     return b.call(op(Call::end)).script;
                   }});
  cases.push_back({"gzip_members_back_to_back", [=] {
                     Builder b(1201);
                     Bytes two = deflate_data(b.data, deflated(Format::gzip));
                     const Bytes second = deflate_data(Bytes(b.data.begin(), b.data.begin() + 500), deflated(Format::gzip));
                     two.insert(two.end(), second.begin(), second.end());
                     two.push_back(0x1f);
                     b.stream_blob = b.add(two);
                     b.call(op(Call::init2, 31)).call(input_op(b.stream_blob)).inflates(random_splits(4000, 8000));
                     b.call(op(Call::reset)).inflates(random_splits(4000, 8000));
                     return b.call(op(Call::end)).script;
                   }});
  // inflateCopy midway: both decode on, each into its own buffer.
  cases.push_back({"copy_midway", [=] {
                     Builder b(1300, 60000);
                     b.stream(deflated(Format::gzip));
                     b.call(op(Call::init2, 31)).call(op(Call::get_header, 4, 4)).call(input_op(b.stream_blob));
                     for (int i = 0; i < 10; ++i) b.inflates(random_splits(50, 100));
                     b.call(op(Call::copy)).inflates(small, 1).inflates(small, 0);
                     b.call(op(Call::copy)).call(op(Call::end)).inflates(small, 1);
                     return b.call(op(Call::end)).script;
                   }});
  // inflateReset2 between formats and windows; inflateResetKeep.
  cases.push_back({"reset2_between_formats", [=] {
                     Builder b(1400);
                     const std::size_t raw = b.add(deflate_data(b.data, deflated(Format::raw)));
                     const std::size_t zl = b.add(deflate_data(b.data, deflated(Format::zlib)));
                     const std::size_t gz = b.add(deflate_data(b.data, deflated(Format::gzip)));
                     b.call(op(Call::init2, 31)).call(input_op(gz)).inflates(small, 0, gz);
                     b.call(op(Call::reset2, -15)).call(input_op(raw)).inflates(small, 0, raw);
                     b.call(op(Call::reset2, 9)).call(input_op(zl)).inflates(small, 0, zl);
                     b.call(op(Call::reset2, 47)).call(input_op(zl)).inflates(small, 0, zl);
                     b.call(op(Call::reset2, 7)).call(op(Call::reset2, 48)).call(op(Call::reset2, -16));
                     b.call(op(Call::reset_keep)).call(input_op(zl)).inflates(small, 0, zl);
                     b.call(op(Call::reset2, 0)).call(input_op(zl)).inflates(small, 0, zl);
                     return b.call(op(Call::end)).script;
                   }});
  // inflateSync over damaged data between full flushes.
  for (std::uint32_t seed : {1500u, 1501u, 1502u}) {
    cases.push_back({"sync_over_damage_" + std::to_string(seed), [=] {
                       Builder b(seed, 60000);
                       DeflateOptions d = deflated(seed == 1502 ? Format::raw : Format::zlib);
                       d.flush = Z_FULL_FLUSH;
                       d.piece = 7000;
                       Bytes s = deflate_data(b.data, d);
                       for (int i = 0; i < 3; ++i) s[100 + b.rng() % (s.size() - 200)] ^= 1 << (b.rng() % 8);
                       b.stream_blob = b.add(s);
                       b.call(op(Call::init2, d.format == Format::raw ? -15 : 15)).call(input_op(b.stream_blob));
                       for (int round = 0; round < 6; ++round) {
                         b.inflates(random_splits(2000, 9000));
                         Op sync = op(Call::sync);
                         sync.in = 1 + b.rng() % 5000;
                         b.call(op(Call::sync_point)).call(sync).call(sync).call(op(Call::sync_point));
                       }
                       return b.call(op(Call::end)).script;
                     }});
  }
  // inflatePrime: the stream's first bits handed in ahead of next_in.
  for (int bits : {1, 3, 8, 13, 16, 17, -1, 0}) {
    cases.push_back({"prime_" + std::to_string(bits < 0 ? 100 : bits), [=] {
                       Builder b(1600 + bits + 1, 5000);
                       Bytes s = deflate_data(b.data, deflated(Format::raw));
                       const int n = std::clamp(bits, 0, 16);
                       const unsigned value = (s[0] | s[1] << 8) & ((1u << n) - 1);
                       // The rest of the stream shifted down by n bits.
                       Bytes rest;
                       for (std::size_t i = 0; i * 8 + n < s.size() * 8; i += 1) {
                         std::uint32_t w = 0;
                         for (int k = 0; k < 4; ++k) {
                           const std::size_t at = i + static_cast<std::size_t>(n / 8) + k;
                           w |= static_cast<std::uint32_t>(at < s.size() ? s[at] : 0) << (8 * k);
                         }
                         rest.push_back(static_cast<std::uint8_t>(w >> (n % 8)));
                       }
                       b.stream_blob = b.add(rest);
                       b.call(op(Call::init2, -15)).call(op(Call::prime, bits, static_cast<int>(value)));
                       b.call(op(Call::prime, 0, 0)).call(input_op(b.stream_blob)).inflates(small);
                       b.call(op(Call::init2, 15));
                       return b.call(op(Call::prime, 5, 3)).call(op(Call::end)).script;
                     }});
  }
  // Z_BLOCK and Z_TREES with the calls that look into the decoder's state.
  for (int flush : {Z_BLOCK, Z_TREES}) {
    cases.push_back({std::string("mark_codes_used_") + (flush == Z_BLOCK ? "block" : "trees"), [=] {
                       Builder b(1700 + flush, 30000);
                       DeflateOptions d = deflated(Format::raw);
                       d.flush = Z_BLOCK;
                       d.piece = 3000;
                       b.stream(d);
                       b.call(op(Call::init2, -15)).call(op(Call::mark)).call(op(Call::codes_used));
                       b.call(input_op(b.stream_blob));
                       Script more;
                       more.blobs = b.script.blobs;
                       add_inflates(more, b.stream_blob, b.data.size(), random_splits(600, 2000, flush), b.rng);
                       for (const Op& o : more.ops) {
                         b.call(o).call(op(Call::mark)).call(op(Call::codes_used));
                         if (b.rng() % 8 == 0) b.call(op(Call::get_dictionary));
                       }
                       return b.call(op(Call::end)).script;
                     }});
  }
  // inflateBack: raw streams through in() and out() callbacks.
  for (int stop : {0, 1, 3}) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
      cases.push_back({"back_pieces" + std::to_string(piece) + "_stop" + std::to_string(stop), [=] {
                         Builder b(1800 + stop * 7 + static_cast<std::uint32_t>(piece % 97), 100000);
                         b.stream(deflated(Format::raw));
                         Op back = with_blob(op(Call::back, 0, stop), b.stream_blob, piece);
                         b.call(op(Call::back_init, 15)).call(back).call(back).call(op(Call::back_end));
                         return b.script;
                       }});
    }
  }
  cases.push_back({"back_bad_data_and_bad_init", [=] {
                     Builder b(1900);
                     const std::size_t zl = b.add(deflate_data(b.data, deflated(Format::zlib)));
                     Bytes cut = deflate_data(b.data, deflated(Format::raw));
                     cut.resize(cut.size() / 2);
                     const std::size_t half = b.add(cut);
                     b.call(op(Call::back_init, 7)).call(op(Call::back_init, 16)).call(op(Call::back_init, 15));
                     b.call(with_blob(op(Call::back), zl, 50)).call(with_blob(op(Call::back), half, 999));
                     return b.call(op(Call::back_end)).call(op(Call::back_end)).script;
                   }});
  // uncompress and uncompress2: room to spare, exact, short, none; cut input.
  cases.push_back({"uncompress", [=] {
                     Builder b(2000, 10000);
                     b.stream(deflated(Format::zlib));
                     const std::size_t n = b.script.blobs[b.stream_blob].size();
                     for (int two : {0, 1}) {
                       for (std::size_t room : {std::size_t{20000}, std::size_t{10000}, std::size_t{9999}, std::size_t{0}}) {
                         for (std::size_t in : {std::size_t{0}, n - 1, n / 2, std::size_t{1}}) {
                           Op u = with_blob(op(Call::uncompress, two), b.stream_blob, in);
                           u.out = room;
                           b.call(u);
                         }
                       }
                     }
                     const std::size_t gz = b.add(deflate_data(b.data, deflated(Format::gzip)));
                     Op u = with_blob(op(Call::uncompress, 1), gz);
                     u.out = 20000;
                     return b.call(u).script;
                   }});
  // Checksums and their combinations, over lengths around the kernels' strides.
  cases.push_back({"checksums_and_combines", [=] {
                     Builder b(2100, 70000);
                     const std::size_t d = b.add(b.data);
                     for (std::size_t n : {0, 1, 15, 16, 31, 64, 255, 5552, 5553, 65536, 70000}) {
                       for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xdeadbeef}}) {
                         Op a = with_blob(op(Call::adler32), d, n);
                         a.value = start;
                         Op c = with_blob(op(Call::crc32), d, n);
                         c.value = start;
                         b.call(a).call(c);
                       }
                     }
                     b.call(op(Call::adler32, 1)).call(op(Call::crc32, 1));
                     // No negative length: zlib's crc32_combine does not return for one.
                     for (std::int64_t len : {std::int64_t{0}, std::int64_t{1}, std::int64_t{65521},
                                              std::int64_t{1} << 40, INT64_MAX}) {
                       Op c = op(Call::combine);
                       c.value = b.rng();
                       c.value2 = b.rng();
                       c.len = len;
                       b.call(c);
                     }
                     return b.script;
                   }});
  // Null, unknown and ended streams; versions and sizes that do not match;
  // next_in or next_out null; an allocator that fails.
  cases.push_back({"null_unknown_and_ended_streams", [=] {
                     Builder b(2200);
                     b.stream(deflated(Format::zlib));
                     b.call(op(Call::null_calls)).call(op(Call::inflate)).call(op(Call::end));
                     b.call(op(Call::init)).call(input_op(b.stream_blob)).inflates(random_splits(100, 100));
                     b.call(op(Call::clone_struct));
                     for (Call c : {Call::inflate, Call::reset, Call::sync_point, Call::mark, Call::codes_used,
                                    Call::get_dictionary, Call::end}) {
                       Op o = op(c);
                       o.stream = 1;
                       b.call(o);
                     }
                     b.call(op(Call::inflate_null, Z_NO_FLUSH, 0)).call(op(Call::inflate_null, Z_NO_FLUSH, 1));
                     b.call(op(Call::inflate, 7)).call(op(Call::inflate, -1));
                     b.call(op(Call::end)).call(op(Call::end)).call(op(Call::inflate)).call(op(Call::reset));
                     b.call(op(Call::mark)).call(op(Call::sync)).call(op(Call::get_header, 1, 1));
                     return b.script;
                   }});
  cases.push_back({"versions_and_window_bits", [=] {
                     Builder b(2300);
                     for (const char* version : {"1.2.13", "1.0", "1", "2.0", "0.9", "", "null"}) {
                       for (int size : {0, 8, static_cast<int>(sizeof(z_stream)) + 8}) {
                         Op o = op(Call::init_version, 15, size);
                         o.text = version;
                         b.call(o).call(op(Call::end));
                       }
                     }
                     for (int bits : {-16, -15, -8, -7, 0, 1, 7, 8, 15, 16, 23, 24, 31, 32, 39, 40, 47, 48})
                       b.call(op(Call::init2, bits)).call(op(Call::end));
                     return b.script;
                   }});
  for (int limit : {0, 1, 2}) {
    cases.push_back({"allocator_fails_after_" + std::to_string(limit), [=] {
                       Builder b(2400);
                       b.stream(deflated(Format::zlib));
                       b.script.alloc_limit = limit;
                       b.call(op(Call::init)).call(input_op(b.stream_blob)).inflates(small);
                       b.call(op(Call::copy)).inflates(small, 1);
                       return b.call(op(Call::end)).script;
                     }});
  }
  // Too-far distances: a raw stream decoded with a smaller window, with and
  // without inflateUndermine; inflateValidate(0) with a wrong check value.
  cases.push_back({"too_far_and_undermine", [=] {
                     Builder b(2500, 60000);
                     b.stream(deflated(Format::raw));
                     for (int under : {0, 1}) {
                       b.call(op(Call::init2, -9)).call(op(Call::undermine, under)).call(input_op(b.stream_blob));
                       b.inflates(small).call(op(Call::end));
                     }
                     Bytes bad = deflate_data(b.data, deflated(Format::zlib));
                     bad.back() ^= 1;
                     const std::size_t z = b.add(bad);
                     Bytes gz = deflate_data(b.data, deflated(Format::gzip));
                     gz[gz.size() - 6] ^= 1;
                     const std::size_t g = b.add(gz);
                     for (int check : {1, 0}) {
                       b.call(op(Call::init2, 15)).call(op(Call::validate, check)).call(input_op(z));
                       b.inflates(small, 0, z).call(op(Call::end));
                       b.call(op(Call::init2, 31)).call(op(Call::validate, check)).call(input_op(g));
                       b.inflates(small, 0, g).call(op(Call::end));
                     }
                     return b.script;
                   }});
  // Many small streams, each opened and ended or one stream reset between
  // them, each given its whole input in one call with room of exactly its
  // size, a byte short (a second call finishes it) or to spare: the first
  // call's tables, the output of a stream that fits a small buffer, and the
  // window that a Z_NO_FLUSH call makes as its stream ends (Z_FINISH's does
  // not).
  for (bool reset : {false, true}) {
    cases.push_back({reset ? "small_streams_reset" : "small_streams_init_end", [=] {
                       Builder b(2600 + reset, 0);
                       b.script.out_capacity = 4 << 20;
                       for (int i = 0; i < 150; ++i) {
                         const Bytes data = make_data(b.rng, 1 + b.rng() % 4000);
                         DeflateOptions d = deflated(i % 5 == 4 ? Format::gzip : Format::zlib);
                         d.level = static_cast<int>(b.rng() % 10);
                         const std::size_t blob = b.add(deflate_data(data, d));
                         b.call(op(reset && i > 0 ? Call::reset : Call::init2, i % 5 == 4 ? 31 : 15));
                         Op o = op(Call::inflate, i % 3 == 0 ? Z_FINISH : Z_NO_FLUSH);
                         o.in = b.script.blobs[blob].size();
                         o.out = data.size() - (i % 4 == 1 ? 1 : 0) + (i % 4 == 2 ? 16384 : 0);
                         b.call(input_op(blob)).call(o).call(op(Call::inflate, Z_NO_FLUSH));
                         b.call(op(Call::get_dictionary));
                         if (!reset) b.call(op(Call::end));
                       }
                       return b.call(op(Call::end)).script;
                     }});
  }
  // Output room around the sizes where a call decodes right after the
  // window's history (up to 64 KiB) or straight into the caller's buffer,
  // over a stream long enough for the window's buffer to run out and its
  // history to move many times: the window's bytes after every call.
  for (std::uint32_t seed : {2700u, 2701u, 2702u}) {
    cases.push_back({"pieces_around_the_window_" + std::to_string(seed), [=] {
                       Builder b(seed, 600000);
                       DeflateOptions d = deflated(seed == 2702 ? Format::raw : Format::zlib);
                       d.level = seed == 2701 ? 1 : 6;
                       d.bits = seed == 2702 ? 11 : 15;
                       b.stream(d);
                       b.script.out_capacity = 8 << 20;
                       b.call(op(Call::init2, seed == 2702 ? -11 : 15)).call(input_op(b.stream_blob));
                       static constexpr std::size_t kRooms[] = {1,     300,   1024,  32767, 32768,
                                                                32769, 65535, 65536, 65537, 100000};
                       for (int i = 0; i < 200; ++i) {
                         Op o = op(Call::inflate);
                         o.in = 1 + b.rng() % 20000;
                         o.out = i % 2 != 0 ? kRooms[b.rng() % std::size(kRooms)] : 1 + b.rng() % 70000;
                         b.call(o).call(op(Call::get_dictionary));
                       }
                       b.inflates(random_splits(20000, 70000));
                       return b.call(op(Call::get_dictionary)).call(op(Call::end)).script;
                     }});
  }
  return cases;
}

// Damaged and cut streams: random bits flipped, bytes changed or the stream
// cut, each format, random splits and flush modes.
std::vector<Case> damage_cases() {
  std::vector<Case> cases;
  for (std::uint32_t seed = 3000; seed < 3048; ++seed) {
    cases.push_back({"damaged_" + std::to_string(seed), [=] {
                       std::mt19937 rng(seed);
                       const Format f = static_cast<Format>(seed % 4);
                       Script script;
                       DeflateOptions d;
                       d.format = f == Format::automatic ? Format::gzip : f;
                       d.level = static_cast<int>(rng() % 10);
                       d.full_header = seed % 3 == 0;
                       Bytes s = deflate_data(make_data(rng, 1 + rng() % 20000), d);
                       switch (seed / 4 % 3) {
                         case 0: s[rng() % s.size()] ^= static_cast<std::uint8_t>(1 << rng() % 8); break;
                         case 1: s[rng() % s.size()] = static_cast<std::uint8_t>(rng()); break;
                         default: s.resize(rng() % s.size()); break;
                       }
                       const std::size_t blob = add_blob(script, s);
                       script.ops.push_back(op(Call::init2, window_bits(f, 15)));
                       if (f == Format::gzip) script.ops.push_back(op(Call::get_header, 3, 3));
                       script.ops.push_back(input_op(blob));
                       Splits splits = random_splits(1 + rng() % 2000, 1 + rng() % 4000);
                       splits.random_flush = true;
                       add_inflates(script, blob, 40000, splits, rng);
                       script.ops.push_back(op(Call::sync));
                       script.ops.push_back(op(Call::end));
                       return script;
                     }});
  }
  return cases;
}

// Inputs of the fuzz target that once showed a difference, as scripts.
std::vector<Case> fuzz_cases() {
  static const std::vector<std::pair<std::string, Bytes>> kInputs = {
      // Z_TREES over a zlib stream of two blocks, inflateMark after each call.
      {"mark_after_trees", {0xdd, 0xbb, 0xc0, 0x04, 0xd0, 0x28, 0xec, 0x73, 0x78, 0xda, 0x4b, 0x4c, 0x4a,
                            0xda, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27}},
      // inflateBack on raw data whose match reaches back before its start.
      {"back_too_far", {0xbf, 0x0c, 0x5a, 0x7a, 0x42, 0x78, 0xbb, 0x91, 0x5a, 0x78, 0x9c, 0xb9, 0x4b,
                        0x4c, 0x4a, 0x07, 0x1b, 0x4b, 0x02, 0x4d, 0x01, 0x27}},
      // The same inside inflateBack's window: zlib decodes it from the window.
      {"back_from_window", {0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x2b, 0x7e, 0x14, 0x21,
                            0x42, 0x5d, 0x02, 0x00, 0x00, 0x00, 0x5d, 0x0d}},
      // And a match before the stream's start that zlib's inflateBack refuses.
      {"back_too_far_refused", {0x9c, 0x78, 0x01, 0xbf, 0x60, 0xdd, 0x78, 0x7e, 0x03, 0x09, 0xfc, 0xff,
                                0x62, 0x11, 0x00, 0x00, 0x00, 0x00, 0xe4, 0xe4, 0xe4}},
      {"back_too_far_window11", {0x8e, 0x70, 0x01, 0x00, 0x00, 0x00, 0x74, 0x14, 0x03, 0x01, 0xff, 0x05,
                                 0x00, 0x00, 0x28}},
      {"back_too_far_short_input", {0xa7, 0xfd, 0xff, 0x23, 0x9e, 0x9e, 0x96, 0x93, 0x7a, 0x34, 0x32,
                                    0x60, 0x6c, 0x1e, 0x6f, 0x75, 0x5b}},
      // inflateBack, fixed codes: zlib's fast loop reads on past a symbol
      // near its input's end, so the history it allows there is still that
      // of where it began.
      {"back_fast_loop_left_midway", {0x8c, 0x05, 0x00, 0x00, 0x8d, 0xc2, 0xc6, 0xe7, 0x73, 0x04, 0x01,
                                      0x47, 0x24, 0xe2, 0x04, 0x3d, 0x68, 0x7a, 0xb8, 0xff, 0xc4, 0x09,
                                      0x60, 0xec, 0x00, 0x00}},
      // A filled 512-byte window: the fast loop takes a match a whole window
      // back, out of the window's own new output.
      {"back_fast_loop_whole_window", {0x84, 0x0b, 0x00, 0x00, 0xf9, 0x82, 0x67, 0xc1, 0x3b, 0x31, 0x0a,
                                       0x1c, 0x47, 0xbd, 0x70, 0xe2, 0x84, 0xa3, 0xe3, 0x68, 0x4a, 0x70,
                                       0x74, 0x3c, 0xe1, 0x08, 0x00}},
      // A too-far match right where the window is full and out() refuses:
      // zlib answers the distance before it asks for room.
      {"back_distance_before_room",
       {0x80, 0x05, 0x00, 0x00, 0x24, 0x8c, 0xf1, 0xde, 0x3b, 0x31, 0x0a, 0xb0, 0x09, 0x0d, 0x5b,
        0x1b, 0x4e, 0x9c, 0x70, 0x3c, 0xe1, 0x88, 0xa4, 0x0c, 0x11, 0xff, 0xa3, 0x29, 0x81, 0x1e,
        0x51, 0x80, 0xad, 0x22, 0x71, 0x74, 0x74, 0x74, 0x3c, 0xe1, 0xe8, 0x78, 0xc2, 0x11, 0x68,
        0xe1, 0x68, 0xa1, 0xec, 0x78, 0xe2, 0x04, 0x15, 0x0a, 0x25, 0x6c, 0x3a, 0x01}},
  };
  std::vector<Case> cases;
  for (const auto& named : kInputs) {
    const Bytes input = named.second;
    cases.push_back({named.first, [input] { return script_from_bytes(input.data(), input.size()); }});
  }
  return cases;
}

class StreamCase : public ::testing::TestWithParam<Case> {};
TEST_P(StreamCase, SameAsZlib) { expect_same(GetParam().make()); }
INSTANTIATE_TEST_SUITE_P(Streams, StreamCase, ::testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Calls, StreamCase, ::testing::ValuesIn(call_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Fuzzed, StreamCase, ::testing::ValuesIn(fuzz_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Damaged, StreamCase, ::testing::ValuesIn(damage_cases()),
                         [](const auto& info) { return info.param.name; });

// The harness itself: it must see a planted difference and say where it is,
// and the candidate must not be the reference under another name.
TEST(Harness, ComparesTwoDifferentLibraries) {
  if (candidate_path() == "libz.so.1") GTEST_SKIP() << "zlib against itself";
  EXPECT_NE(reference_api().file, candidate_api().file);
  EXPECT_NE(reference_api().inflate, candidate_api().inflate);
}

TEST(Harness, RecordsTheDecode) {
  Builder b(4000, 30000);
  b.stream(deflated(Format::gzip));
  b.call(op(Call::init2, 31)).call(input_op(b.stream_blob)).inflates(random_splits(1000, 1000));
  const Trace trace = run_script(reference_api(), b.script);
  Bytes output;
  std::string last_return;
  for (const Snapshot& s : trace) {
    output.insert(output.end(), s.output.begin(), s.output.end());
    if (!s.fields.empty()) last_return = s.fields[0].second;
  }
  EXPECT_EQ(output, b.data);
  EXPECT_EQ(last_return, std::to_string(Z_STREAM_END));
}

TEST(Harness, FindsAPlantedDifference) {
  Builder b(4001, 30000);
  b.stream(deflated(Format::zlib));
  b.call(op(Call::init)).call(input_op(b.stream_blob)).inflates(random_splits(1000, 1000, Z_SYNC_FLUSH));
  Script damaged = b.script;
  damaged.blobs[b.stream_blob][damaged.blobs[b.stream_blob].size() / 2] ^= 0x10;
  const Trace good = run_script(reference_api(), b.script);
  const auto same = first_difference(good, "zlib", run_script(reference_api(), b.script), "again");
  EXPECT_FALSE(same) << same->report;
  const auto planted = first_difference(good, "zlib", run_script(reference_api(), damaged), "damaged");
  ASSERT_TRUE(planted);
  EXPECT_GT(planted->call_index, 2u);
  EXPECT_NE(planted->report.find("call " + std::to_string(planted->call_index) + " inflate(Z_SYNC_FLUSH)"),
            std::string::npos) << planted->report;

  // One field changed by hand: the report names it with both values.
  Trace changed = good;
  changed[5].fields[3].second = "999999";
  const auto field = first_difference(good, "zlib", changed, "changed");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->call_index, 5u);
  EXPECT_NE(field->report.find("field " + good[5].fields[3].first + ": zlib " + good[5].fields[3].second +
                               ", changed 999999"), std::string::npos) << field->report;
}

}  // namespace
}  // namespace zlib_test
