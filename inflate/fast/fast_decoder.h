// The fast decoder of blocks with codes: packed tables, the fast loop and the
// entry-by-entry tail behind one call. The Inflater hands it the bit position
// and the output; it hands back how far it got and why it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarrow {

// The fast loop is compiled twice on x86-64: for any processor (generic) and
// with BMI2. The choice holds for every Inflater in the process; kAuto, the
// default, takes BMI2 where the processor has it.
enum class ZipFastLoop { kAuto, kGeneric, kBmi2 };

// Chooses the loop; false, with nothing changed, when this build or processor
// has no BMI2 loop.
bool zip_select_fast_loop(ZipFastLoop loop);

// The loop that decodes now: kGeneric or kBmi2.
ZipFastLoop zip_fast_loop();

struct FastTables;

// The Inflater's bit input: the input, the next byte to read and the bits
// already taken from the bytes before it.
struct FastInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  std::uint32_t bit_buf;
  std::int32_t bit_count;
};

// A checksum of a decode's output, taken piece by piece while the bytes are
// still in the cache.
struct ZipChecksum {
  enum class Kind { kAdler32, kCrc32 };
  Kind kind;
  std::uint32_t value;  // of the bytes added so far

  void add(const std::uint8_t* data, std::size_t size);
};

// Where a decode writes: the caller's vector, which grows as needed, or a
// buffer of fixed capacity. produced bytes at data are the decode's so far.
struct ZipOutput {
  std::vector<std::uint8_t>* vector;  // nullptr for a fixed buffer
  std::uint8_t* data;
  std::size_t capacity;  // bytes usable at data (a vector's size)
  std::size_t produced;
  // With a checksum, the fast loop stops every kChecksumStep bytes for it to
  // take the bytes decoded since `checked`.
  ZipChecksum* checksum = nullptr;
  std::size_t checked = 0;

  // Makes sure that need bytes follow the produced ones, growing a vector;
  // false when a fixed buffer has fewer.
  bool room(std::size_t need);

  // Adds the bytes produced since the last call to the checksum, if any.
  void catch_up() {
    if (checksum == nullptr || produced == checked) return;
    checksum->add(data + checked, produced - checked);
    checked = produced;
  }
};

// Output the fast loop decodes between two catch_up calls: small enough to
// stay in the second-level cache until the checksum reads it.
inline constexpr std::size_t kChecksumStep = std::size_t{64} << 10;

// What matches before a decode's first byte read: the window (nullptr: all
// zeros), of which they may reach the last `reach` bytes; a match that
// reaches further is invalid data. kAnyReach: no such limit. base: the
// window index of the decode's first byte (see LoopTables).
inline constexpr std::size_t kAnyReach = ~std::size_t{0};
struct FastHistory {
  const std::uint8_t* window;
  std::size_t reach;
  std::size_t base;
};

class FastDecoder {
 public:
  // How a decode of a block's codes ended. kCareful: the rest of the input is
  // too short for the packed tables to be certain of ending where the careful
  // path would; the careful path goes on from the bit position handed back.
  enum class Stop { kEndOfBlock, kInvalid, kCareful };

  FastDecoder();
  ~FastDecoder();
  FastDecoder(const FastDecoder&) = delete;
  FastDecoder& operator=(const FastDecoder&) = delete;

  // Has use_dynamic build its tables in storage, which the caller owns and
  // keeps while this decoder uses it, instead of in tables of its own.
  void lend_tables(FastTables* storage) { lent_ = storage; }

  // Makes the fixed code current; its tables are built once per process.
  void use_fixed();

  // Makes the code of a dynamic block current: lengths holds nl literal/length
  // then nd distance code lengths, and input_left bytes of input follow the
  // header. False when the careful path would refuse the code.
  bool use_dynamic(const std::int32_t* lengths, std::int32_t nl, std::int32_t nd,
                   std::size_t input_left);

  // Decodes the current block's codes from in into out after its produced
  // bytes, growing a vector as needed, and advances both. A fixed buffer
  // without room for the fast loop's look-ahead ends in kCareful, after the
  // tail loop has filled it where fill_up is set.
  Stop decode(FastInput& in, ZipOutput& out, const FastHistory& history, bool fill_up = true);

 private:
  std::unique_ptr<FastTables> dynamic_;
  FastTables* lent_ = nullptr;
  const FastTables* current_ = nullptr;
};

}  // namespace tarrow
