// Bit input for the parallel decode: a reader that can start at any bit of
// the input, as a block finder and a chunk decoder must, with a 64-bit
// buffer. Past the end of the input it reads zero bits and says so, so that
// callers test for the end only where a decision depends on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/core/byte_order.h"

namespace tarrow {

class BitInput {
 public:
  BitInput(const std::uint8_t* data, std::size_t size, std::uint64_t bit)
      : data_(data), size_(size) {
    seek(bit);
  }

  void seek(std::uint64_t bit) {
    next_ = static_cast<std::size_t>(bit / 8);
    buf_ = 0;
    count_ = 0;
    refill();
    drop(static_cast<unsigned>(bit % 8));
  }

  // The bit position of the next unread bit.
  std::uint64_t position() const { return std::uint64_t{next_} * 8 - count_; }
  // Whether a bit beyond the input has been taken; only the last 8 bytes
  // loaded can hold such bits.
  bool past_end() const { return next_ + 8 > size_ && position() > std::uint64_t{size_} * 8; }

  // After refill at least 56 bits are buffered.
  void refill() {
    if (next_ + 8 <= size_) {
      buf_ |= load_le64(data_ + next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      buf_ |= byte << count_;
      ++next_;
      count_ += 8;
    }
  }

  std::uint32_t peek(unsigned n) const {
    return static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
  }
  std::uint64_t bits() const { return buf_; }
  void drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }
  // n at most 32; refills first.
  std::uint32_t read(unsigned n) {
    if (count_ < n) refill();
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  unsigned buffered() const { return count_; }

  // Drops the bits up to the next byte boundary.
  void align() { drop(count_ % 8); }

  // The reader's state, for a loop that keeps it in variables of its own:
  // the next byte to load, the buffer and its count of valid bits.
  struct Registers {
    std::size_t next;
    std::uint64_t buf;
    unsigned count;
  };
  Registers registers() const { return {next_, buf_, count_}; }
  void set_registers(const Registers& r) {
    next_ = r.next;
    buf_ = r.buf;
    count_ = r.count;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;  // the next byte to load into buf_
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;  // valid bits in buf_
};

}  // namespace tarrow
