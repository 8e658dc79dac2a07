// The steps of a tarrow run: reading the input file whole, the one measured
// decode, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inflate/engine/inflater.h"
#include "tool/perf_timer.h"

// Bytes asked of each read of the input file.
inline constexpr std::size_t READ_CHUNK_SIZE = 8192;

// The process's exit codes.
inline constexpr int EXIT_DECODED = 0;       // the decode ran, also after a reported error
inline constexpr int EXIT_USAGE = 1;         // wrong argument count
inline constexpr int EXIT_FILE_ERROR = 2;    // the input file cannot be opened or read
inline constexpr int EXIT_OUTPUT_ERROR = 3;  // the report could not be written

void print_usage();

// Ends the run with exit code `code` once the report is out: standard output
// is flushed, and when it has failed (a full disk, a closed descriptor) that is
// said on standard error, and a run that would have succeeded exits with
// EXIT_OUTPUT_ERROR instead.
int finish_report(int code);

// Reads the file at path whole into input. On failure prints the reason,
// leaves input empty and returns false.
bool read_input_file(const char* path, std::vector<std::uint8_t>& input);

// Decodes input into output once, with the timer running around the decode.
// An error that the decode raises is printed; the timer then keeps running.
void measured_decode(tarrow::Inflater& inflater, const std::vector<std::uint8_t>& input,
                     std::vector<std::uint8_t>& output, PerfTimer& timer);
