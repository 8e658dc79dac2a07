// The C interface of the parallel decode (tarrow.h).
#include "inflate/parallel/parallel.h"

#include "tarrow.h"

extern "C" {

tarrow_status tarrow_decompress_parallel(tarrow_format format, const void* in, size_t in_size,
                                         unsigned threads, tarrow_sink sink, void* user,
                                         size_t* in_used, uint64_t* out_size) {
  tarrow::ParallelOptions options;
  options.threads = threads;
  return tarrow::parallel_decompress(format, static_cast<const std::uint8_t*>(in), in_size, options,
                                     sink, user, in_used, out_size);
}

}  // extern "C"
