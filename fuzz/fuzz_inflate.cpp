// fuzz-inflate: arbitrary bytes through zip_inflate, checked against zlib on
// the same bytes and against a second Inflater that takes the careful path
// alone. Each input is decoded whole on fresh Inflaters, then a second stream
// cut from it is decoded on the same Inflaters, so the window and the cached
// fixed tables of the first decode are reused. The default decode runs on
// each fast loop in turn, or on the one that TARROW_FAST_LOOP names (generic
// or bmi2), so that a long run can give one loop all its time; the count of
// the output (zip_count_output) must reach where the careful decode stops.
// Any breach traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/dynamic_header.h"
#include "fuzz/zlib_oracle.h"
#include "inflate/fast/fast_decoder.h"
#include "inflate/engine/inflater.h"

using namespace tarrow;

namespace {

// Inputs beyond this are not looked at: at about 1,032 output bytes per input
// byte at most, it keeps one decode to a few MB.
constexpr std::size_t kMaxInput = 8192;
constexpr std::size_t kZlibOutputLimit = std::size_t{16} << 20;
constexpr std::size_t kTrailerBytes = 4;  // the Adler-32 trailer's room; its value is not read

const std::string kStoredLengthError = "zip_inflate_stored: n != (~zip_bit_buf) & 0xffff";

// What the output vector holds before a decode; a refused header leaves it so.
const std::vector<std::uint8_t> kOldOutput = {0xA5, 0x5A, 0xA5};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Decode {
  std::vector<std::uint8_t> output = kOldOutput;
  bool raised = false;
  std::string message;
  bool finished = false;  // returned with the final block complete
};

Decode run(Inflater& inflater, const std::vector<std::uint8_t>& input, std::uint32_t start) {
  Decode d;
  try {
    inflater.zip_inflate(input, start, d.output);
    d.finished = inflater.zip_last_block && inflater.zip_block_type == -1;
  } catch (const std::exception* e) {
    d.raised = true;
    d.message = e->what();
    delete e;
  } catch (const std::exception& e) {
    d.raised = true;
    d.message = e.what();
  }
  return d;
}

// The message the zlib header checks give for the bytes at start, or "" when
// the header is accepted.
std::string header_verdict(const std::vector<std::uint8_t>& input, std::size_t start) {
  if (input.size() < start + 2) return "EOF";
  const unsigned cmf = input[start];
  const unsigned flg = input[start + 1];
  if ((cmf & 0x0F) != 8) return "Unsupported compression.";
  if ((flg & 0x20) != 0) return "DICT";
  if ((cmf * 256 + flg) % 31 != 0) return "FCHECK";
  return "";
}

bool is_prefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto& shorter = a.size() <= b.size() ? a : b;
  const auto& longer = a.size() <= b.size() ? b : a;
  return std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// Output bytes decoded before the first block that zlib accepts and the
// Inflater refuses (dynamic, HLIT above 0, no distance code), or -1.
long refused_block_start(const std::uint8_t* data, std::size_t size, const ZlibDecode& z) {
  for (const ZlibBlockStart& b : z.blocks) {
    if (dynamic_without_distances(data, size, b.bit_pos)) return static_cast<long>(b.output_pos);
  }
  return -1;
}

void check_against_zlib(const std::vector<std::uint8_t>& input, std::size_t start,
                        const Decode& d) {
  const std::string verdict = header_verdict(input, start);
  if (!verdict.empty()) {
    check(d.raised && d.message == verdict && d.output == kOldOutput);
    return;
  }
  // After the header only these two can be raised: the fixed tables always
  // build, and memory is no issue at these sizes.
  if (d.raised) {
    check(d.message == "EOF" || d.message == kStoredLengthError);
  }
  // A decode that raised or stopped quietly keeps whole batches only.
  if (d.raised || !d.finished) check(d.output.size() % ZIP_CHUNK_SIZE == 0);

  // zlib decodes the DEFLATE data after the two header bytes.
  const std::uint8_t* data = input.data() + start + 2;
  const std::size_t size = input.size() - start - 2;
  const ZlibDecode z = zlib_decode_raw(data, size, kZlibOutputLimit);
  check(is_prefix(d.output, z.output));
  const long refused = refused_block_start(data, size, z);
  const auto whole = [](std::size_t n) { return n / ZIP_CHUNK_SIZE * ZIP_CHUNK_SIZE; };

  // A lookup may ask for more bits than its code has, so a stream that ends
  // right after its final block may legitimately end in "EOF"; with the room
  // of a trailer after it, it may not.
  if (z.final_block_done && (z.bytes_after >= kTrailerBytes || d.finished)) {
    if (refused < 0) {
      check(!d.raised && d.finished && d.output == z.output);
    } else {
      check(!d.raised && !d.finished && d.output.size() == whole(refused));
    }
    return;
  }
  // A stop on invalid data comes no later than zlib's: zlib decoded no whole
  // batch beyond the kept output, unless it went past a block that only
  // the Inflater refuses, where the Inflater must have stopped.
  const bool stopped = (!d.raised && !d.finished) || d.message == kStoredLengthError;
  if (!stopped) return;
  if (refused >= 0) {
    check(d.output.size() == whole(refused));
  } else {
    check(z.output.size() < d.output.size() + ZIP_CHUNK_SIZE);
  }
}

// The count of a stream's output reaches where its decode stops: 0 for a
// refused header, else at least the bytes the decode keeps, and less than the
// batch it drops and one match more.
void check_count(const std::vector<std::uint8_t>& input, std::uint32_t start, const Decode& d) {
  const std::size_t count = Inflater().zip_count_output(input, start);
  if (!header_verdict(input, start).empty()) {
    check(count == 0);
  } else if (d.finished) {
    check(count == d.output.size());
  } else {
    check(count >= d.output.size() && count < d.output.size() + ZIP_CHUNK_SIZE + 258);
  }
}

void check_same(const Decode& fast, const Decode& careful) {
  check(fast.raised == careful.raised && fast.message == careful.message &&
        fast.finished == careful.finished && fast.output == careful.output);
}

// The second stream starts at an offset named by the last two bytes, so that
// a seed can put a second stream after the first.
std::uint32_t second_start(const std::vector<std::uint8_t>& input) {
  if (input.size() < 4) return 0;
  const std::size_t named = input[input.size() - 2] | std::size_t{input.back()} << 8;
  return static_cast<std::uint32_t>(named % input.size());
}

// The fast loops that each input runs on: those of this build and processor,
// or the one named by TARROW_FAST_LOOP.
std::vector<ZipFastLoop> loops_to_run() {
  const char* named = std::getenv("TARROW_FAST_LOOP");
  if (named != nullptr && std::strcmp(named, "generic") == 0) return {ZipFastLoop::kGeneric};
  if (named != nullptr && std::strcmp(named, "bmi2") == 0) {
    check(zip_select_fast_loop(ZipFastLoop::kBmi2));
    return {ZipFastLoop::kBmi2};
  }
  check(named == nullptr);
  std::vector<ZipFastLoop> loops = {ZipFastLoop::kGeneric};
  if (zip_select_fast_loop(ZipFastLoop::kBmi2)) loops.push_back(ZipFastLoop::kBmi2);
  return loops;
}

const std::vector<ZipFastLoop> kLoops = loops_to_run();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  const std::vector<std::uint8_t> input(data, data + size);

  Inflater careful;
  careful.zip_careful_only = true;
  const std::unique_ptr<Inflater[]> fast(new Inflater[kLoops.size()]);

  for (const std::uint32_t start : {std::uint32_t{0}, second_start(input)}) {
    const Decode b = run(careful, input, start);
    check_against_zlib(input, start, b);
    check_count(input, start, b);
    for (std::size_t i = 0; i < kLoops.size(); ++i) {
      check(zip_select_fast_loop(kLoops[i]));
      check_same(run(fast[i], input, start), b);
    }
  }
  return 0;
}
