// tarrow: reads one zlib file, decodes it once with the Inflater and reports
// the compressed size, the decoded size and the decoding time.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tool/driver.h"
#include "tool/storage.h"

using namespace tarrow;

int main(int argc, char* argv[]) {
  if (argc != 2) {
    print_usage();
    return finish_report(EXIT_USAGE);
  }
  std::vector<std::uint8_t> input;
  if (!read_input_file(argv[1], input)) return finish_report(EXIT_FILE_ERROR);
  std::printf("Deflated size: %zu\n", input.size());

  Inflater inflater;
  std::vector<std::uint8_t> output;
  prepare_output(output, input);
  PerfTimer::calibrate();
  PerfTimer timer;
  measured_decode(inflater, input, output, timer);

  // A timer left running by an error stops only here, after the size line.
  std::printf("Inflated size: %zu\n", output.size());
  // Whole milliseconds, written as "%f" writes them; the floating-point
  // formatter itself would be the one cold part of the C library that a short
  // run pulls in only for this line.
  const std::int64_t ms = timer.elapsed_ms();
  std::printf("Time: %" PRId64 ".000000 ms\n", ms);
  const int status = finish_report(EXIT_DECODED);
#ifndef TARROW_EXIT_THROUGH_MAIN
  // The report is out and flushed: the process ends here, without freeing
  // its storage piece by piece or running the runtime's destructors, which
  // the system's teardown of the whole process makes needless (25 to 60
  // microseconds of a short run).
  std::_Exit(status);
#endif
  return status;
}
