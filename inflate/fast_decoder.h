// The fast decoder of blocks with codes: packed tables, the fast loop and the
// entry-by-entry tail behind one call. The Inflater hands it the bit position
// and the output; it hands back how far it got and why it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "inflate/export.h"

namespace tarrow {

// The fast loop is compiled twice on x86-64: for any processor (generic) and
// with BMI2. The choice holds for every Inflater in the process; kAuto, the
// default, takes BMI2 where the processor has it.
enum class ZipFastLoop { kAuto, kGeneric, kBmi2 };

// Chooses the loop; false, with nothing changed, when this build or processor
// has no BMI2 loop.
TARROW_INFLATE_API bool zip_select_fast_loop(ZipFastLoop loop);

// The loop that decodes now: kGeneric or kBmi2.
TARROW_INFLATE_API ZipFastLoop zip_fast_loop();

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

  // Makes the fixed code current; its tables are built once per process.
  void use_fixed();

  // Makes the code of a dynamic block current: lengths holds nl literal/length
  // then nd distance code lengths, and input_left bytes of input follow the
  // header. False when the careful path would refuse the code.
  bool use_dynamic(const std::int32_t* lengths, std::int32_t nl, std::int32_t nd,
                   std::size_t input_left);

  // Decodes the current block's codes from in into output after its first
  // produced bytes, growing it as needed, and advances both. window is what
  // matches before this decode's first byte read (nullptr: all zeros).
  Stop decode(FastInput& in, std::vector<std::uint8_t>& output, std::size_t& produced,
              const std::uint8_t* window);

 private:
  std::unique_ptr<FastTables> dynamic_;
  const FastTables* current_ = nullptr;
};

}  // namespace tarrow
