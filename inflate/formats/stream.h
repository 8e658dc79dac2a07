// The streaming decode of raw DEFLATE data: the input and the output arrive
// in pieces of any size, and each step decodes as far as both allow, on the
// same fast and careful paths as the whole-buffer decode (zip_inflate_into)
// and with its answers. Memory stays that of one Inflater and a small carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "inflate/fast/fast_decoder.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

// How a step ended.
enum class ZipStepStatus {
  kFinished,  // the final block ended; the stream's last byte is before in + in_used
  kMore,      // all of the input is used or the output is full, and the stream goes on
  kInvalid,   // invalid data, also a match that reaches too far back
  kNoMemory,
};

struct ZipStepResult {
  ZipStepStatus status = ZipStepStatus::kMore;
  std::size_t in_used = 0;   // input bytes taken, also those kept in the carry
  std::size_t produced = 0;  // bytes at out that are the stream's, each right
};

class ZipStream {
 public:
  // Starts a stream on inflater, whose window and fast decoder are made here
  // on the first stream only: false when they cannot be. A match may reach
  // back through the stream's own bytes and the last history_size bytes of
  // history (a preset dictionary, at most ZIP_WINDOW_SIZE).
  bool begin(Inflater& inflater, const std::uint8_t* history, std::size_t history_size) noexcept;

  // Decodes from in[0..in_size) into out[0..capacity). The input's bytes
  // are not kept, except for a few at its end (at most kCarrySize) that
  // cannot be decoded before more arrive: they are copied and count as used.
  // Once kFinished or an error, every further step returns the same.
  ZipStepResult step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                     std::size_t capacity) noexcept;

  // After kFinished: bytes after the stream's end that an earlier step had
  // taken into the carry, which come before in + in_used (in practice none:
  // a step takes the input's end into the carry only within the stream).
  const std::uint8_t* leftover() const { return staging_.data() + leftover_at_; }
  std::size_t leftover_size() const { return leftover_size_; }

  // The most input bytes a decode can need at once beyond the last symbol
  // boundary: a dynamic block header (at most 570 bytes) with the first code
  // after it, or a symbol, which the carry must hold.
  static constexpr std::size_t kCarrySize = 1024;

 private:
  enum class Unit { kProgress, kNeedInput, kFull, kFinished, kInvalid, kNoMemory };

  // The Inflater's scalar state, saved before a careful read that may run
  // out of input and restored if it does.
  struct Snapshot {
    std::size_t input_pos;
    std::uint32_t bit_buf;
    std::int32_t bit_count;
    std::int32_t pad_bits;
    std::int32_t block_type;
    bool last_block;
    std::int32_t copy_length;
    std::int32_t copy_distance;
    std::int32_t window_pos;
  };
  Snapshot save() const;
  void restore(const Snapshot& s);

  Unit next_unit();
  Unit header_unit();
  Unit read_header(std::size_t left);
  Unit stored_unit();
  Unit code_unit();
  Unit fast_unit();
  Unit spill_unit();
  Unit deliver_spill();
  Unit careful_unit();
  Unit pending_unit();
  void catch_up_window();
  void give_back_bytes();
  void use_input(const std::uint8_t* in, std::size_t in_size);
  ZipStepResult finish_step(Unit end, const std::uint8_t* in, std::size_t in_size);

  Inflater* inflater_ = nullptr;
  std::size_t history_ = 0;   // bytes of history before the stream's first
  std::size_t position_ = 0;  // stream bytes decoded before this step
  ZipStepStatus done_ = ZipStepStatus::kMore;

  // The current dynamic block's code lengths, for its careful tables, which
  // are built only when the careful path decodes in the block.
  ZipCodeLengths lengths_{};
  std::int32_t nl_ = 0;
  std::int32_t nd_ = 0;
  bool careful_tables_ = false;

  // The carry (staging_[0..carry_size_)) and, during a step that starts with
  // one, the first kStageSize bytes of the step's input after it: the decode
  // reads from here until it has passed the carry, then from the input.
  static constexpr std::size_t kStageSize = 2048;
  std::array<std::uint8_t, kCarrySize + kStageSize> staging_{};
  std::size_t carry_size_ = 0;
  std::size_t staged_ = 0;  // input bytes behind the carry in staging_; 0: reading the input
  std::size_t leftover_at_ = 0;
  std::size_t leftover_size_ = 0;

  // Where the output has too little room left for the fast loop's slack, the
  // fast loop decodes into the spill instead; what does not fit in the output
  // is handed out first by the steps after it. Spilled bytes are in the
  // window as soon as they are decoded. spill_invalid_: invalid data
  // followed the spilled bytes.
  static constexpr std::size_t kSpillSize = 4096;
  std::array<std::uint8_t, kSpillSize> spill_{};
  std::size_t spill_at_ = 0;
  std::size_t spill_size_ = 0;
  bool spill_invalid_ = false;

  // This step's output; bytes before synced_ are in the window too. What the
  // fast loop writes goes into the window only where the careful path or the
  // next step reads it there: at most the last 32 KiB of a step.
  ZipOutput out_{nullptr, nullptr, 0, 0};
  std::size_t synced_ = 0;
};

}  // namespace tarrow
