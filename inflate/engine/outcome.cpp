// How a decode ended, for library callers: the decode that returns its end
// instead of throwing, and the check of the stream's Adler-32 trailer.
#include <exception>
#include <memory>
#include <new>

#include "inflate/checksum/adler32.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

namespace {

constexpr std::size_t kTrailerSize = 4;  // the Adler-32, most significant byte first

// Short enough for any std::string's inline buffer, so that setting it needs
// no memory even when memory has run out.
constexpr const char* kOutOfMemory = "std::bad_alloc";

void set_message(ZipOutcome& outcome, const char* message) noexcept {
  outcome.status = ZipStatus::raised;
  try {
    outcome.message = message;
  } catch (...) {
    outcome.message = kOutOfMemory;
  }
}

}  // namespace

ZipOutcome Inflater::zip_try_inflate(const std::vector<std::uint8_t>& input, std::uint32_t start,
                                     std::vector<std::uint8_t>& output) noexcept {
  ZipOutcome outcome;
  try {
    zip_inflate(input, start, output);
    outcome.status = zip_finished ? ZipStatus::finished : ZipStatus::stopped;
  } catch (const std::exception* error) {
    const std::unique_ptr<const std::exception> owned(error);
    set_message(outcome, owned->what());
  } catch (const std::exception& error) {
    set_message(outcome, error.what());
  } catch (...) {
    set_message(outcome, "unknown exception");
  }
  return outcome;
}

// The decode has read the input up to zip_input_pos, and its bit buffer holds
// the zip_bit_count bits read but not used: the rest of the final block's
// last byte (its padding), and whole bytes beyond it, if any. Today there are
// none: the careful tables never look beyond a block's last code and the
// fast path gives back the whole bytes it loaded.
ZipTrailer Inflater::zip_check_trailer(const std::vector<std::uint8_t>& output) const {
  if (!zip_finished) return ZipTrailer::unfinished;
  const std::size_t at = zip_input_pos - static_cast<std::size_t>(zip_bit_count) / 8;
  if (zip_input_size - at < kTrailerSize) return ZipTrailer::absent;

  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < kTrailerSize; ++i) stored = stored << 8 | zip_input[at + i];
  return zip_adler32(output.data(), output.size()) == stored ? ZipTrailer::matches
                                                             : ZipTrailer::differs;
}

}  // namespace tarrow
