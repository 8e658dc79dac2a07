// A stretch: the decode of the input from one start (a block boundary or a
// gzip member's header) until a block boundary at or past a target bit, the
// end of the stream, or the output's share. Workers decode stretches with the
// window unknown (marker symbols) or known-empty (a member start); the
// in-order stage continues them, and decodes stretches of its own, with the
// real window. A stretch crosses the ends of gzip members: its output is cut
// into parts, one per member, each with the checksum of its plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "include/tarrow.h"
#include "inflate/parallel/chunk_decoder.h"

namespace tarrow {
class Inflater;
}

namespace tarrow {

// Where a stretch starts or stopped: a bit at a block boundary, or the first
// byte of a gzip member's header (bit = byte * 8).
struct Resume {
  std::uint64_t bit = 0;
  bool member = false;
};

// The output of one member (or of the whole stream) within a stretch.
struct Part {
  std::size_t plain_begin = 0;  // the part's bytes in Stretch::plain
  std::size_t plain_end = 0;
  std::uint32_t check = 0;   // their CRC-32 or Adler-32
  bool ends_stream = false;  // the member's final block and trailer are in the stretch
  std::uint32_t trailer_check = 0;
  std::uint32_t trailer_size = 0;  // gzip's ISIZE
  std::size_t next = 0;            // with ends_stream: the first byte after the trailer
};

enum class StretchStop {
  kBoundary,  // at `end`, a block boundary or member start at or past the target, or
              // before it where marker output filled the share
  kEnd,       // the last stream ended; `end.bit / 8` is the byte after its trailer
  kPaused,    // the output's share is full; the stretch goes on from its state
  kError,     // invalid data, a cut input, or a header this decode does not take
};

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  tarrow_format format;
};

// Frees a stretch's storage, made by Stretch::allocate.
struct StorageFree {
  void operator()(std::uint16_t* p) const noexcept;
};

struct Stretch {
  // The output's share of memory: marker symbols (two bytes each) from the
  // start of the storage while the window is unknown, then bytes after
  // them; each with a window's room in front. At most kStorageBytes, less
  // for small chunks; at least kMinStorageBytes (room for the markers of a
  // window and a few windows of output).
  static constexpr std::size_t kStorageBytes = 14 * 1024 * 1024;
  static constexpr std::size_t kMinStorageBytes = 512 * 1024;

  Resume start;
  bool found = false;  // a start was found (or given)
  ChunkState state;
  bool marked_mode = false;
  std::unique_ptr<std::uint16_t[], StorageFree> storage;
  std::size_t storage_bytes = 0;
  std::size_t marked_pos = 0;    // 0, or the symbols in marked(): the output is from kWindowSize on
  std::size_t plain_offset = 0;  // where plain() begins in the storage, in bytes
  std::size_t plain_pos = 0;
  std::size_t plain_floor = 0;  // plain[plain_floor..) is history a match may reach
  std::vector<Part> parts;
  StretchStop stop = StretchStop::kError;
  Resume end;
  bool at_header = false;  // the gzip header at start is still to be read
  // The engine's decode, for gzip members that fit the output whole.
  std::unique_ptr<Inflater> engine;

  Stretch();
  ~Stretch();
  Stretch(Stretch&&) noexcept;
  Stretch& operator=(Stretch&&) noexcept;

  std::uint16_t* marked() const { return storage.get(); }
  std::uint8_t* plain() const {
    return reinterpret_cast<std::uint8_t*>(storage.get()) + plain_offset;
  }
  std::size_t plain_capacity() const { return storage_bytes - plain_offset; }
  std::size_t marked_capacity() const { return storage_bytes / 2; }

  // Marker symbols decoded, all in the first part, before its plain bytes.
  std::size_t marked_count() const { return marked_pos > 0 ? marked_pos - kWindowSize : 0; }

  // Makes the storage, of bytes (kMinStorageBytes..kStorageBytes), once.
  void allocate(std::size_t bytes = kStorageBytes);
  // Starts at a block boundary with the window unknown.
  void begin_marked(std::uint64_t bit);
  // Starts at a block boundary after history[0..size) (at most kWindowSize
  // bytes of the stream before it), or at a member start.
  void begin_plain(const Resume& at, const std::uint8_t* history, std::size_t size);
  // After a pause, once the parts have been handed on: goes on with bytes
  // from where the stretch paused, history[0..size) being the real window
  // there (the resolved one, if the stretch was in marked mode).
  void rebase(const std::uint8_t* history, std::size_t size);
};

// Decodes the stretch on from its state until target (a bit), the end of the
// stream or its share, and takes the checksums of its parts.
void run_stretch(Stretch& s, const Input& input, std::uint64_t target);

}  // namespace tarrow
