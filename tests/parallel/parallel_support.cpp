// The decodes that the parallel tests compare.
#include "tests/parallel/parallel_support.h"

#include <sstream>

namespace parallel_test {

namespace {

// The first try's room, as a multiple of the input; it grows fourfold after
// each TARROW_OUTPUT_FULL.
constexpr std::size_t kFirstRoomFactor = 4;
constexpr std::size_t kLeastRoom = std::size_t{1} << 16;
constexpr std::size_t kRoomGrowth = 4;

int log_sink(void* user, const void* data, std::size_t size) {
  auto* log = static_cast<SinkLog*>(user);
  if (log->stopped) ++log->calls_after_stop;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  log->output.insert(log->output.end(), bytes, bytes + size);
  if (log->output.size() >= log->stop_after) log->stopped = true;
  if (!log->stopped) log->accepted += size;
  return log->stopped ? 1 : 0;
}

const std::uint8_t* data_or_null(const Bytes& in) {
  return in.empty() ? nullptr : in.data();
}

}  // namespace

Outcome single_decode(tarrow_format f, const Bytes& in) {
  const api_test::DecoderPtr d = api_test::new_decoder();
  std::size_t room = std::max(kLeastRoom, in.size() * kFirstRoomFactor);
  for (;;) {
    const api_test::Result r = f == TARROW_GZIP ? api_test::decompress_members(d.get(), in, room)
                                                : api_test::decompress(d.get(), f, in, room);
    if (r.status != TARROW_OUTPUT_FULL) return {r.status, r.in_used, r.out_size, r.output};
    room *= kRoomGrowth;
  }
}

std::string setting_name(const Setting& s) {
  std::ostringstream name;
  name << (s.threads == 0 ? std::string("all") : std::to_string(s.threads)) << " threads, "
       << (s.chunk_size == 0 ? std::string("default") : std::to_string(s.chunk_size))
       << "-byte chunks";
  return name.str();
}

Outcome parallel_decode(tarrow_format f, const Bytes& in, const Setting& s, SinkLog* log,
                        tarrow::ParallelStats* stats) {
  SinkLog own;
  if (log == nullptr) log = &own;
  tarrow::ParallelOptions options;
  options.threads = s.threads;
  options.chunk_size = s.chunk_size;
  options.stats = stats;
  Outcome o;
  o.in_used = SIZE_MAX;  // every status must set both counters
  o.out_size = UINT64_MAX;
  o.status = tarrow::parallel_decompress(f, data_or_null(in), in.size(), options, log_sink, log,
                                         &o.in_used, &o.out_size);
  o.output = std::move(log->output);
  return o;
}

Outcome public_parallel_decode(tarrow_format f, const Bytes& in, unsigned threads) {
  SinkLog log;
  Outcome o;
  o.in_used = SIZE_MAX;
  o.out_size = UINT64_MAX;
  o.status = tarrow_decompress_parallel(f, data_or_null(in), in.size(), threads, log_sink, &log,
                                        &o.in_used, &o.out_size);
  o.output = std::move(log.output);
  return o;
}

std::string difference(const Outcome& got, const Outcome& want) {
  std::ostringstream text;
  if (got.status != want.status) {
    text << "status " << tarrow_status_text(got.status) << ", single-threaded "
         << tarrow_status_text(want.status) << "; ";
  }
  if (got.in_used != want.in_used) {
    text << "in_used " << got.in_used << ", single-threaded " << want.in_used << "; ";
  }
  if (got.out_size != want.out_size) {
    text << "out_size " << got.out_size << ", single-threaded " << want.out_size << "; ";
  }
  if (got.output != want.output) {
    text << "bytes: " << api_test::first_difference(got.output, want.output);
  }
  return text.str();
}

}  // namespace parallel_test
