// The decoders that the benchmark compares, behind one interface: each
// decodes a whole zlib stream held in one byte vector into another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  // Whether this is another decoder to compare with, as the default table
  // and the chart show them; not the Inflater itself, called another way, nor
  // the memcpy ceiling.
  virtual bool peer() const { return true; }

  // Decodes the zlib stream in input into output. On entry output.size() is
  // the room to decode into (the decoded size, known beforehand); on return it
  // is the number of bytes decoded. Throws std::runtime_error on failure.
  virtual void decode(const Bytes& input, Bytes& output) = 0;
};

// The Inflater first, then zlib, libdeflate, ISA-L, libdeflate on the
// DEFLATE data alone (no Adler-32 check, like the Inflater), the Inflater
// followed by its check of the trailer; with library, the library's C
// interface on the zlib stream, on the same data as gzip, beside libdeflate's
// gzip decode, and on the DEFLATE data alone; last a memcpy of the output.
std::vector<std::unique_ptr<Engine>> make_engines(bool library);

// Decodes input with zlib into a vector that grows as needed: the reference
// that every engine's output must match. Throws std::runtime_error on failure.
Bytes reference_decode(const Bytes& input);
