// A sequence of calls to zlib's inflate interface, written once and run on
// each implementation: the differential harness's unit of work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zlib_test {

using Bytes = std::vector<std::uint8_t>;

enum class Call {
  init,           // inflateInit_ with the header's version and sizeof(z_stream)
  init2,          // inflateInit2_(a = windowBits)
  init_version,   // inflateInit2_(a) with version string text, stream size b (0: the right one)
  input,          // next_in = start of blobs[blob] + in, avail_in = 0 (no call)
  inflate,        // avail_in = up to `in` bytes, avail_out = up to `out`; inflate(a = flush)
  inflate_null,   // inflate(a) with next_out null (b = 0) or next_in null (b = 1)
  end,            // inflateEnd
  reset,          // inflateReset
  reset2,         // inflateReset2(a)
  reset_keep,     // inflateResetKeep
  set_dictionary, // inflateSetDictionary(blobs[blob]) (first `in` bytes when in > 0)
  get_dictionary, // inflateGetDictionary into a buffer of 32 KiB (a = 1: null buffer)
  sync,           // avail_in = up to `in`; inflateSync
  sync_point,     // inflateSyncPoint
  copy,           // inflateCopy(stream 1, stream 0); stream 1 gets its own output buffer
  clone_struct,   // stream 1 = a plain copy of stream 0's z_stream (an unknown stream)
  get_header,     // inflateGetHeader with buffers extra = a, name = b, comment = in bytes
  prime,          // inflatePrime(a bits, b value)
  mark,           // inflateMark
  undermine,      // inflateUndermine(a)
  validate,       // inflateValidate(a)
  codes_used,     // inflateCodesUsed
  back_init,      // inflateBackInit_(a = windowBits) with a 32 KiB window
  back,           // inflateBack over blobs[blob] in pieces of `in`; out() stops after b calls (0: never)
  back_end,       // inflateBackEnd
  uncompress,     // uncompress(blobs[blob] first `in` bytes, room `out`); a = 1: uncompress2
  adler32,        // adler32_z(value, blobs[blob] first `in` bytes; a = 1: null data), and adler32
  crc32,          // crc32_z and crc32 likewise
  combine,        // adler32_combine(64) and crc32_combine(64) of value, value2 and length `len`
  null_calls,     // every stream call with a null z_stream
};

struct Op {
  Call call = Call::inflate;
  int stream = 0;  // 0, or 1: the copy made by `copy` or `clone_struct`
  int a = 0;
  int b = 0;
  std::size_t in = 0;
  std::size_t out = 0;
  std::size_t blob = 0;
  std::uint64_t value = 0;
  std::uint64_t value2 = 0;
  std::int64_t len = 0;
  std::string text;  // init_version's version string
};

struct Script {
  std::vector<Bytes> blobs;
  std::vector<Op> ops;
  std::size_t out_capacity = 1 << 20;  // each stream's output buffer
  int alloc_limit = -1;                // zalloc fails after this many allocations (-1: never)
};

// A short description of an op for messages, e.g. "inflate(Z_SYNC_FLUSH) in 7 out 1".
std::string describe(const Op& op);

}  // namespace zlib_test
