// tarrow-zcat's decode of one file: which format it holds, its streams in a
// row, and what follows the last one (zero padding, garbage, or with -f data
// passed through), each outcome reported as gzip -dc reports it.
#ifndef TARROW_ZCAT_DECODE_H
#define TARROW_ZCAT_DECODE_H

#include "io.h"
#include "tarrow.h"

namespace zcat {

struct Options {
  bool format_given = false;  // else the first bytes tell gzip from zlib
  tarrow_format format = TARROW_GZIP;
  bool force = false;    // data that is not compressed passes through
  bool test = false;     // decode and check, write nothing
  unsigned threads = 0;  // for a mapped file of some size; 0: all processors
  bool threads_given = false;  // else only large files take the threads
};

// How a file ended. An error or a warning has been reported on standard
// error; output_failed means standard output cannot be written, which ends
// the run.
enum class Outcome { ok, warning, error, output_failed };

Outcome decode_file(tarrow_decoder* d, const Options& options, Input& in);

}  // namespace zcat

#endif
