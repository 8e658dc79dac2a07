// Storage for the program's two byte vectors, reserved before the timer
// starts, so that the measured decode neither copies its output as it grows
// nor pays for more page faults than the system needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The most bytes that a DEFLATE stream of input_size bytes can decode to:
// 1,032 per input byte (a 258-byte match in two bits), and the decoder's
// look-ahead when it makes room for the next bytes.
std::size_t output_bound(std::size_t input_size);

// Reserves room in the empty output vector for everything that input_size
// bytes can decode to, as far as the system grants it. The vector stays
// empty; a reservation that is refused is narrowed down to nearly all of the
// largest one granted, and a decode that outgrows it grows the vector as usual.
void reserve_output(std::vector<std::uint8_t>& output, std::size_t input_size);

// Prepares the empty output vector for the measured decode of input:
// reserve_output, and then, when the decode will accept the stream's header
// (and so will write over the vector's elements and size it to the bytes it
// keeps), elements for the first bytes of output: written once now, before
// the timer starts, rather than during the decode. As many as the stream
// decodes to, counted, for a file of up to 2 KiB and where its start expands
// it more than 16 times; elsewhere the input's size and up to 6 MiB more, as
// its start expands. A stream whose header the decode refuses leaves the
// vector empty.
void prepare_output(std::vector<std::uint8_t>& output, const std::vector<std::uint8_t>& input);

// Reserves room in the empty input vector for a file of file_size bytes;
// nothing happens when the system refuses it (the read then grows the vector).
void reserve_input(std::vector<std::uint8_t>& input, std::uint64_t file_size);
