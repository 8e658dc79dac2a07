// tarrow: reads one zlib file, decodes it once with the Inflater and reports
// the compressed size, the decoded size and the decoding time.
#include <cstdio>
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
  std::printf("Time: %f ms\n", static_cast<double>(timer.elapsed_ms()));
  return finish_report(EXIT_DECODED);
}
