// The streaming decode: each step decodes unit by unit (a block header, a
// piece of a stored block, a run of the fast loop, a few careful symbols)
// until the input or the output runs out. A careful read that runs out of
// input is undone from a snapshot of the Inflater's state, and the input from
// its start is kept in a small carry that the next step decodes first. Near
// the end of the output the fast loop decodes into a small spill, handed out
// before anything else.
#include "inflate/formats/stream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

namespace tarrow {

namespace {

// The fast decoder runs where the output has room for more than its slack
// (kOutputSlack, 315 bytes, in fast_loop.h) of a match and a group of
// literals. On any input: with fewer than 16 bytes left it decodes entry by
// entry on the same tables (its tail loop) while each entry certainly lies
// within the input, so only the last few bytes take the careful path.
constexpr std::size_t kFastOutputMin = 320;

// A careful symbol takes at most 48 bits: a literal/length code of 15 bits
// with 5 extra, a distance code of 15 with 13 extra. Each places a byte at
// least, so a careful run of n bytes cannot run out of input where 48 * n
// bits are left, and only a run of one byte needs a snapshot to be undone.
constexpr std::size_t kSymbolBitsMax = 48;

// A step goes on in the caller's input once the bit position has passed the
// carry by this much: the bit buffer then holds no whole byte (at most 2 with
// 7 bits) from the carry.
constexpr std::size_t kPastCarry = 4;

static_assert(ZipStream::kCarrySize >= 600, "holds the longest dynamic header and a symbol");

bool is_eof(const std::exception* e) {
  return std::string_view(e->what()) == "EOF";
}

}  // namespace

bool ZipStream::begin(Inflater& inflater, const std::uint8_t* history,
                      std::size_t history_size) noexcept {
  try {
    if (!inflater.zip_window) inflater.zip_window.reset(new std::uint8_t[ZIP_WINDOW_SIZE]);
    if (!inflater.zip_fast) inflater.zip_fast.reset(new FastDecoder);
  } catch (const std::bad_alloc&) {
    return false;
  }
  inflater_ = &inflater;
  inflater.zip_start_input(nullptr, 0, 0);
  inflater.zip_strict = true;
  inflater.zip_soft_end = true;
  history_ = std::min<std::size_t>(history_size, ZIP_WINDOW_SIZE);
  inflater.zip_use_history(history, history_);
  // No match reads a position that this stream or its history did not
  // write (zip_strict), so the window needs no zeros.
  inflater.zip_window_unfilled = ZIP_WINDOW_SIZE;
  position_ = 0;
  done_ = ZipStepStatus::kMore;
  careful_tables_ = false;
  carry_size_ = 0;
  staged_ = 0;
  leftover_at_ = 0;
  leftover_size_ = 0;
  spill_at_ = 0;
  spill_size_ = 0;
  spill_invalid_ = false;
  return true;
}

void ZipStream::use_input(const std::uint8_t* in, std::size_t in_size) {
  inflater_->zip_input = in;
  inflater_->zip_input_size = in_size;
  inflater_->zip_input_pos = 0;
}

ZipStepResult ZipStream::step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                              std::size_t capacity) noexcept {
  if (inflater_ == nullptr || done_ != ZipStepStatus::kMore) {
    return {inflater_ == nullptr ? ZipStepStatus::kInvalid : done_, 0, 0};
  }
  Inflater& z = *inflater_;
  out_ = ZipOutput{nullptr, out, capacity, 0};
  synced_ = 0;
  staged_ = 0;
  if (carry_size_ > 0) {
    staged_ = std::min(in_size, kStageSize);
    if (staged_ > 0) std::memcpy(staging_.data() + carry_size_, in, staged_);
    use_input(staging_.data(), carry_size_ + staged_);
  } else {
    use_input(in, in_size);
  }
  Unit end = Unit::kProgress;
  try {
    while (end == Unit::kProgress) {
      if (carry_size_ > 0 && z.zip_input_pos >= carry_size_ + kPastCarry) {
        const std::size_t pos = z.zip_input_pos - carry_size_;
        use_input(in, in_size);
        z.zip_input_pos = pos;
        carry_size_ = 0;
        staged_ = 0;
      }
      end = next_unit();
    }
  } catch (const std::bad_alloc&) {
    end = Unit::kNoMemory;
  } catch (const std::exception* e) {
    // Messages other than "EOF" are invalid data; the units catch "EOF".
    delete e;
    end = Unit::kInvalid;
  }
  return finish_step(end, in, in_size);
}

ZipStepResult ZipStream::finish_step(Unit end, const std::uint8_t* in, std::size_t in_size) {
  Inflater& z = *inflater_;
  catch_up_window();
  give_back_bytes();
  if (end == Unit::kFinished) {
    // The bits up to the byte boundary are the final block's padding.
    z.zip_bit_buf = 0;
    z.zip_bit_count = 0;
  }
  const std::size_t pos = z.zip_input_pos;
  std::size_t in_used = 0;
  std::size_t keep = 0;  // bytes from pos on that go to the carry
  if (carry_size_ > 0) {
    if (end == Unit::kNeedInput) {
      // A unit that starts in the carry takes fewer than kStageSize bytes
      // after it, so it ran out only where the input did.
      in_used = staged_;
      keep = carry_size_ + staged_ - pos;
      // Neither can happen (a unit that runs out has less than the longest
      // header left); the carry is never let grow beyond its size.
      if (staged_ < in_size || keep > kCarrySize) {
        end = Unit::kInvalid;
        keep = 0;
      }
    } else if (pos >= carry_size_) {
      in_used = pos - carry_size_;
    } else {
      keep = carry_size_ - pos;
    }
    std::memmove(staging_.data(), staging_.data() + pos, keep);
  } else if (end == Unit::kNeedInput) {
    keep = in_size - pos;
    in_used = in_size;
    if (keep > kCarrySize) {
      end = Unit::kInvalid;
      keep = 0;
    } else if (keep > 0) {
      std::memcpy(staging_.data(), in + pos, keep);
    }
  } else {
    in_used = pos;
  }
  carry_size_ = keep;
  staged_ = 0;
  z.zip_input = nullptr;
  z.zip_input_size = 0;
  z.zip_input_pos = 0;
  position_ += out_.produced;

  ZipStepStatus status = ZipStepStatus::kMore;
  switch (end) {
    case Unit::kFinished:
      status = ZipStepStatus::kFinished;
      leftover_at_ = 0;
      leftover_size_ = carry_size_;
      carry_size_ = 0;
      break;
    case Unit::kInvalid:
      status = ZipStepStatus::kInvalid;
      break;
    case Unit::kNoMemory:
      status = ZipStepStatus::kNoMemory;
      break;
    default:
      break;
  }
  done_ = status;
  return {status, in_used, out_.produced};
}

// The whole bytes that the bit buffer holds are the last ones it loaded: they
// go back to the input, so that the next step, or the trailer after the
// final block, finds them there.
void ZipStream::give_back_bytes() {
  Inflater& z = *inflater_;
  const std::int32_t real = z.zip_bit_count - z.zip_pad_bits;
  const std::int32_t whole = real / 8;
  z.zip_input_pos -= static_cast<std::size_t>(whole);
  z.zip_bit_count = real - 8 * whole;
  z.zip_pad_bits = 0;
  z.zip_bit_buf &= zip_mask_bits[z.zip_bit_count];
}

ZipStream::Snapshot ZipStream::save() const {
  const Inflater& z = *inflater_;
  return {z.zip_input_pos,   z.zip_bit_buf,       z.zip_bit_count,
          z.zip_pad_bits,    z.zip_block_type,    z.zip_last_block,
          z.zip_copy_length, z.zip_copy_distance, z.zip_window_pos};
}

void ZipStream::restore(const Snapshot& s) {
  Inflater& z = *inflater_;
  z.zip_input_pos = s.input_pos;
  z.zip_bit_buf = s.bit_buf;
  z.zip_bit_count = s.bit_count;
  z.zip_pad_bits = s.pad_bits;
  z.zip_block_type = s.block_type;
  z.zip_last_block = s.last_block;
  z.zip_copy_length = s.copy_length;
  z.zip_copy_distance = s.copy_distance;
  z.zip_window_pos = s.window_pos;
}

// Puts the output that the fast loop or a stored copy wrote only into out
// into the window too, at the positions of its stream bytes, so that the
// careful path and the next step's far matches find it there.
void ZipStream::catch_up_window() {
  Inflater& z = *inflater_;
  const std::size_t produced = out_.produced;
  const std::size_t n = produced - synced_;
  if (n == 0) return;
  const std::size_t first = n > ZIP_WINDOW_SIZE ? produced - ZIP_WINDOW_SIZE : synced_;
  const std::size_t count = produced - first;
  const std::size_t start = static_cast<std::size_t>(z.zip_window_pos) + (first - synced_);
  const std::size_t at = start & ZIP_WINDOW_MASK;
  const std::size_t before_wrap = std::min(count, ZIP_WINDOW_SIZE - at);
  std::memcpy(z.zip_window.get() + at, out_.data + first, before_wrap);
  std::memcpy(z.zip_window.get(), out_.data + first + before_wrap, count - before_wrap);
  const std::size_t last = static_cast<std::size_t>(z.zip_window_pos) + n - 1;
  z.zip_window_pos = static_cast<std::int32_t>(last & ZIP_WINDOW_MASK) + 1;
  synced_ = produced;
}

ZipStream::Unit ZipStream::next_unit() {
  const Inflater& z = *inflater_;
  if (spill_size_ > 0) return out_.produced == out_.capacity ? Unit::kFull : deliver_spill();
  if (spill_invalid_) return Unit::kInvalid;
  if (z.zip_last_block && z.zip_block_type == -1) return Unit::kFinished;
  if (out_.produced == out_.capacity) return Unit::kFull;
  if (z.zip_block_type == -1) return header_unit();
  if (z.zip_block_type == 0) return stored_unit();
  return code_unit();
}

// A block header, read whole or not at all.
ZipStream::Unit ZipStream::header_unit() {
  const Snapshot s = save();
  try {
    return read_header(inflater_->zip_input_size - inflater_->zip_input_pos);
  } catch (const std::exception* e) {
    const std::unique_ptr<const std::exception> owned(e);
    if (!is_eof(e)) return Unit::kInvalid;
  }
  restore(s);
  return Unit::kNeedInput;
}

// The header's code is made current on the fast decoder at once; the careful
// tables of a dynamic block only if the careful path decodes in it. Where the
// input holds the longest header, zip_fast_code_lengths reads it a word at a
// time; else carefully, and "EOF" may be raised.
ZipStream::Unit ZipStream::read_header(std::size_t left) {
  Inflater& z = *inflater_;
  careful_tables_ = false;
  z.zip_read_block_header();
  switch (z.zip_block_type) {
    case 0:
      z.zip_copy_length = z.zip_read_stored_length();
      if (z.zip_copy_length == 0) z.zip_block_type = -1;
      return Unit::kProgress;
    case 1:
      z.zip_inflate_fixed(nullptr, 0, 0);
      z.zip_fast->use_fixed();
      careful_tables_ = true;
      return Unit::kProgress;
    case 2:
      lengths_.fill(0);
      if (!z.zip_fast_code_lengths(lengths_, nl_, nd_)) return Unit::kInvalid;
      if (!z.zip_fast->use_dynamic(lengths_.data(), nl_, nd_, left)) return Unit::kInvalid;
      return Unit::kProgress;
    default:
      return Unit::kInvalid;
  }
}

// Stored bytes are copied straight from the input; a byte that the bit
// buffer still holds goes first, through the careful step.
ZipStream::Unit ZipStream::stored_unit() {
  Inflater& z = *inflater_;
  if (z.zip_bit_count >= 8) {
    catch_up_window();
    out_.data[out_.produced++] = z.zip_stored_byte();
    synced_ = out_.produced;
  } else {
    const std::size_t n =
        std::min({static_cast<std::size_t>(z.zip_copy_length), out_.capacity - out_.produced,
                  z.zip_input_size - z.zip_input_pos});
    if (n == 0) return Unit::kNeedInput;
    std::memcpy(out_.data + out_.produced, z.zip_input + z.zip_input_pos, n);
    z.zip_input_pos += n;
    out_.produced += n;
    z.zip_copy_length -= static_cast<std::int32_t>(n);
  }
  if (z.zip_copy_length == 0) z.zip_block_type = -1;
  return Unit::kProgress;
}

ZipStream::Unit ZipStream::code_unit() {
  const Inflater& z = *inflater_;
  if (z.zip_copy_length > 0) return pending_unit();
  return out_.capacity - out_.produced >= kFastOutputMin ? fast_unit() : spill_unit();
}

// The spilled bytes, as many as the output has room for. They are in the
// window already, so the output is synced up to its end.
ZipStream::Unit ZipStream::deliver_spill() {
  const std::size_t n = std::min(spill_size_, out_.capacity - out_.produced);
  std::memcpy(out_.data + out_.produced, spill_.data() + spill_at_, n);
  out_.produced += n;
  synced_ = out_.produced;
  spill_at_ += n;
  spill_size_ -= n;
  return Unit::kProgress;
}

// The fast loop into the spill, where the output has too little room for it:
// the spilled bytes go to the window at once, and to the output as far as it
// has room. With no progress there (the input ends within an entry), the
// careful path decodes straight into the output.
ZipStream::Unit ZipStream::spill_unit() {
  Inflater& z = *inflater_;
  catch_up_window();
  const std::size_t at = position_ + out_.produced;  // the spill's first stream byte
  const FastHistory history{z.zip_window.get(), history_ + at, at & ZIP_WINDOW_MASK};
  ZipOutput spill{nullptr, spill_.data(), kSpillSize, 0};
  FastInput in{z.zip_input, z.zip_input_size, z.zip_input_pos, z.zip_bit_buf, z.zip_bit_count};
  const FastDecoder::Stop stop = z.zip_fast->decode(in, spill, history);
  const bool moved =
      in.pos != z.zip_input_pos || in.bit_count != z.zip_bit_count || spill.produced > 0;
  z.zip_input_pos = in.pos;
  z.zip_bit_buf = in.bit_buf;
  z.zip_bit_count = in.bit_count;
  // Into the window as the output would go there: out_ is synced, so the
  // spill's bytes follow at zip_window_pos.
  const ZipOutput out = out_;
  const std::size_t synced = synced_;
  out_ = spill;
  synced_ = 0;
  catch_up_window();
  out_ = out;
  synced_ = synced;
  spill_at_ = 0;
  spill_size_ = spill.produced;
  switch (stop) {
    case FastDecoder::Stop::kEndOfBlock:
      z.zip_block_type = -1;
      break;
    case FastDecoder::Stop::kInvalid:
      // Reported once the bytes before it have been handed out.
      if (spill_size_ == 0) return Unit::kInvalid;
      spill_invalid_ = true;
      break;
    case FastDecoder::Stop::kCareful:
      if (!moved) return careful_unit();
      break;
  }
  return spill_size_ > 0 ? deliver_spill() : Unit::kProgress;
}

// The rest of a match that a careful symbol began.
ZipStream::Unit ZipStream::pending_unit() {
  catch_up_window();
  const std::size_t room = std::min<std::size_t>(out_.capacity - out_.produced, ZIP_CHUNK_SIZE);
  std::int32_t n = 0;
  inflater_->zip_copy_pending(out_.data + out_.produced, n, static_cast<std::int32_t>(room));
  out_.produced += static_cast<std::size_t>(n);
  synced_ = out_.produced;
  return Unit::kProgress;
}

// The fast loop straight into out. Its matches that reach before out's first
// byte read the window, where stream byte j is at j mod 32,768. The window
// need not be caught up first: a match reaches at most 32,768 bytes back, so
// no window byte it reads is one that this step's output would overwrite.
ZipStream::Unit ZipStream::fast_unit() {
  Inflater& z = *inflater_;
  const FastHistory history{z.zip_window.get(), history_ + position_, position_ & ZIP_WINDOW_MASK};
  FastInput in{z.zip_input, z.zip_input_size, z.zip_input_pos, z.zip_bit_buf, z.zip_bit_count};
  const std::size_t produced = out_.produced;
  const FastDecoder::Stop stop = z.zip_fast->decode(in, out_, history);
  const bool moved =
      in.pos != z.zip_input_pos || in.bit_count != z.zip_bit_count || out_.produced != produced;
  z.zip_input_pos = in.pos;
  z.zip_bit_buf = in.bit_buf;
  z.zip_bit_count = in.bit_count;
  switch (stop) {
    case FastDecoder::Stop::kEndOfBlock:
      z.zip_block_type = -1;
      return Unit::kProgress;
    case FastDecoder::Stop::kInvalid:
      return Unit::kInvalid;
    case FastDecoder::Stop::kCareful:
      break;
  }
  return moved ? Unit::kProgress : careful_unit();
}

// Careful symbols into out (and the window): as many as the input is sure
// to hold, or one under a snapshot, undone if the input ends within it.
ZipStream::Unit ZipStream::careful_unit() {
  Inflater& z = *inflater_;
  if (!careful_tables_) {
    // zip_build_dynamic moves the distance lengths; the fast tables' copy
    // stays as read.
    ZipCodeLengths lengths = lengths_;
    if (!z.zip_build_dynamic(lengths, nl_, nd_)) return Unit::kInvalid;
    careful_tables_ = true;
  }
  catch_up_window();
  const std::size_t bits =
      8 * (z.zip_input_size - z.zip_input_pos) + static_cast<std::size_t>(z.zip_bit_count);
  const std::size_t room = std::min<std::size_t>(out_.capacity - out_.produced, ZIP_CHUNK_SIZE);
  const std::size_t run = std::min(room, std::max<std::size_t>(1, bits / kSymbolBitsMax));
  const Snapshot s = save();
  z.zip_reach = history_ + position_ + out_.produced;
  std::int32_t k = 0;
  try {
    k = z.zip_inflate_codes(out_.data + out_.produced, 0, static_cast<std::int32_t>(run));
  } catch (const std::exception* e) {
    const std::unique_ptr<const std::exception> owned(e);
    if (!is_eof(e)) return Unit::kInvalid;
    // Nothing was placed: a symbol of one byte runs out before it writes.
    restore(s);
    return Unit::kNeedInput;
  }
  const bool invalid = k < 0;
  if (invalid) {
    // The bytes placed before the invalid code count; each went to the window.
    k = ((z.zip_window_pos & ZIP_WINDOW_MASK) - (s.window_pos & ZIP_WINDOW_MASK)) & ZIP_WINDOW_MASK;
  }
  out_.produced += static_cast<std::size_t>(k);
  synced_ = out_.produced;
  return invalid ? Unit::kInvalid : Unit::kProgress;
}

}  // namespace tarrow
