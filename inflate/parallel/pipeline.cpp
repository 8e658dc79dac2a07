// The parallel decode: the input cut into chunks, worker threads decoding
// them speculatively from found starts, at most a fixed number in flight,
// and the in-order stage on the calling thread taking them one by one.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/formats/wrappers.h"
#include "inflate/parallel/block_finder.h"
#include "inflate/parallel/in_order.h"
#include "inflate/parallel/parallel.h"
#include "inflate/parallel/processors.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarrow {

namespace {

constexpr std::size_t kDefaultChunkSize = 1024 * 1024;
// Inputs below this decode on the calling thread with the default chunks: the
// threads would not pay for their start.
constexpr std::size_t kSerialBelow = 1024 * 1024;
// More threads than this only add memory.
constexpr unsigned kMaxThreads = 256;
constexpr std::uint64_t kNoTarget = ~std::uint64_t{0};
// A chunk's markers are resolved in pieces of this many symbols, which
// workers take at the same time, so that the chunk is delivered and its slot
// freed sooner; each piece is resolved and checked in steps of kResolveStep,
// whose bytes stay in the cache between the two.
constexpr std::size_t kResolvePiece = 1024 * 1024;
constexpr std::size_t kResolveStep = 128 * 1024;

// The first gzip member header in in[from..to) that reads whole, or kNoBlock.
std::uint64_t find_member_start(const std::uint8_t* in, std::size_t size, std::size_t from,
                                std::size_t to) {
  for (std::size_t at = from; at < to;) {
    const void* hit = std::memchr(in + at, kGzipMagic0, to - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - in);
    std::size_t header = 0;
    if (starts_gzip_member(in + at, size - at) &&
        read_gzip_header(in + at, size - at, header) == WrapperStatus::kOk) {
      return at;
    }
    ++at;
  }
  return kNoBlock;
}

// Gives the pages of the input that every chunk is done with back to the
// system, so that a mapped file's read pages do not add up in the resident
// set. MADV_PAGEOUT is advice: the data stay valid (a file's pages are read
// again if touched, anonymous memory without swap stays), and a kernel that
// does not know it refuses it, which changes nothing.
class InputRelease {
 public:
  explicit InputRelease(const std::uint8_t* data) : data_(data) {
#if defined(__linux__)
    const long page = sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<std::uintptr_t>(page) : 0;
    done_ = reinterpret_cast<std::uintptr_t>(data);
    if (page_ > 0) done_ = (done_ + page_ - 1) / page_ * page_;
#endif
  }

  // Releases the whole pages before data + end, in steps of kStep or more.
  void release_before(std::size_t end) {
#if defined(__linux__) && defined(MADV_PAGEOUT)
    if (page_ == 0) return;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data_) + end) / page_ * page_;
    if (to < done_ + kStep) return;
    madvise(reinterpret_cast<void*>(done_), to - done_, MADV_PAGEOUT);
    done_ = to;
#else
    (void)end;
    (void)data_;
#endif
  }

 private:
  static constexpr std::uintptr_t kStep = 4 * 1024 * 1024;
  const std::uint8_t* data_;
  std::uintptr_t page_ = 0;
  std::uintptr_t done_ = 0;  // pages below this are released
};

class Pipeline {
 public:
  Pipeline(const Input& input, const Resume& first, std::size_t data_start, std::size_t chunk_size,
           unsigned threads)
      : input_(input),
        first_(first),
        data_start_(data_start),
        chunk_size_(chunk_size),
        release_(input.data) {
    chunks_ = (input.size - data_start + chunk_size - 1) / chunk_size;
    slots_ = std::vector<Slot>(std::min<std::size_t>(threads + 2, chunks_));
    threads_ = threads;
    // A chunk's output rarely runs past 32 times its input; the share is
    // sized so, within its bounds.
    storage_bytes_ = std::clamp(chunk_size * 32, Stretch::kMinStorageBytes, Stretch::kStorageBytes);
  }

  tarrow_status run(SinkOutput& out, std::size_t& in_used);
  const ParallelStats& stats() const { return stats_; }

 private:
  // A slot holds one chunk from its decode to its delivery:
  //   free --worker--> decoding --> decoded --in order: accepted ahead-->
  //   resolving (queued, then on a worker) --> resolved --delivered--> free
  // or, taken whole or skipped by the in-order stage, decoded --> free.
  enum class Phase { kFree, kDecoding, kDecoded, kResolving, kResolved };
  struct Slot {
    Stretch stretch;
    std::size_t chunk = 0;
    Phase phase = Phase::kFree;
    Window before;  // the window where the chunk begins, for its markers
    std::vector<ResolvedPiece> pieces;
    std::size_t pieces_left = 0;  // pieces not yet resolved
  };
  // A piece of a chunk's markers to resolve.
  struct ResolveTask {
    std::size_t chunk;
    std::size_t piece;
  };

  std::uint64_t chunk_bit(std::size_t j) const {
    return std::uint64_t{std::min(input_.size, data_start_ + j * chunk_size_)} * 8;
  }
  std::uint64_t target_of(std::size_t j) const {
    return j + 1 < chunks_ ? chunk_bit(j + 1) : kNoTarget;
  }
  Slot& slot_of(std::size_t j) { return slots_[j % slots_.size()]; }

  void work();
  void decode_chunk(std::size_t j, Stretch& s);
  void resolve(ResolvedPiece& piece, Slot& slot);
  void resolve_task(const ResolveTask& task);
  void queue_resolve(std::size_t j);
  Stretch& wait_decoded(InOrder& order, std::size_t j, Flow& flow);
  Flow deliver_ready(InOrder& order, std::size_t j);
  bool resolve_here();
  void set_phase(Slot& slot, Phase phase);
  Flow deliver_until(InOrder& order, std::size_t j);
  void stop_workers();
  Flow in_order(InOrder& order);

  Input input_;
  Resume first_;
  std::size_t data_start_;
  std::size_t chunk_size_;
  std::size_t chunks_ = 0;
  unsigned threads_ = 0;
  std::size_t storage_bytes_ = 0;
  InputRelease release_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a slot was freed, a chunk queued to resolve, or stop
  std::condition_variable phase_done_;  // a chunk decoded or resolved
  std::size_t next_ = 0;                // the next chunk to hand to a worker
  std::deque<ResolveTask> to_resolve_;  // in chunk order
  std::size_t delivered_ = 0;           // chunks before this one are delivered or skipped
  std::atomic<bool> stop_{false};
  ParallelStats stats_;
};

void Pipeline::decode_chunk(std::size_t j, Stretch& s) {
  s.found = false;
  s.allocate(storage_bytes_);
  const std::uint64_t target = target_of(j);
  if (j == 0) {
    s.begin_plain(first_, nullptr, 0);
    run_stretch(s, input_, target);
    return;
  }
  std::uint64_t from = chunk_bit(j);
  const std::uint64_t to = chunk_bit(j + 1);
  while (from < to && !stop_.load(std::memory_order_relaxed)) {
    std::uint64_t member = kNoBlock;
    if (input_.format == TARROW_GZIP) {
      member = find_member_start(input_.data, input_.size, static_cast<std::size_t>((from + 7) / 8),
                                 static_cast<std::size_t>(to / 8));
      if (member != kNoBlock) member *= 8;
    }
    const std::uint64_t block =
        find_block_start(input_.data, input_.size, from, std::min(to, member));
    if (block != kNoBlock) {
      s.begin_marked(block);
    } else if (member != kNoBlock) {
      s.begin_plain(Resume{member, true}, nullptr, 0);
    } else {
      s.found = false;
      return;
    }
    run_stretch(s, input_, target);
    // A start whose decode fails, or ends the stream before the input ends,
    // was most likely a false one.
    const bool early_end =
        s.stop == StretchStop::kEnd && s.end.bit < std::uint64_t{input_.size} * 8;
    if (s.stop != StretchStop::kError && !early_end) return;
    from = s.start.bit + 1;
  }
  s.found = false;
}

// Resolves a piece of a chunk's markers in place, over its own symbols, and
// takes the checksum of its bytes.
void Pipeline::resolve(ResolvedPiece& piece, Slot& slot) {
  std::uint16_t* const symbols = slot.stretch.marked() + kWindowSize;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(symbols) + 2 * piece.from;
  piece.valid = true;
  piece.check = input_.format == TARROW_ZLIB ? 1 : 0;
  for (std::size_t at = 0; at < piece.count; at += kResolveStep) {
    const std::size_t n = std::min(kResolveStep, piece.count - at);
    piece.valid &=
        resolve_in_place_at(symbols, piece.from + at, n, 2 * piece.from + at, slot.before);
    if (input_.format == TARROW_GZIP) piece.check = zip_crc32(bytes + at, n, piece.check);
    if (input_.format == TARROW_ZLIB) piece.check = zip_adler32(bytes + at, n, piece.check);
  }
}

// Resolves one queued piece; the chunk is resolved with its last.
void Pipeline::resolve_task(const ResolveTask& task) {
  Slot& slot = slot_of(task.chunk);
  resolve(slot.pieces[task.piece], slot);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last = --slot.pieces_left == 0;
    if (last) slot.phase = Phase::kResolved;
  }
  if (last) phase_done_.notify_all();
}

// Cuts an accepted chunk's markers into pieces and queues them.
void Pipeline::queue_resolve(std::size_t j) {
  Slot& slot = slot_of(j);
  const std::size_t count = slot.stretch.marked_count();
  slot.pieces.clear();
  for (std::size_t at = 0; at < count; at += kResolvePiece) {
    ResolvedPiece p;
    p.from = at;
    p.count = std::min(kResolvePiece, count - at);
    slot.pieces.push_back(p);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.pieces_left = slot.pieces.size();
    slot.phase = slot.pieces.empty() ? Phase::kResolved : Phase::kResolving;
    for (std::size_t k = 0; k < slot.pieces.size(); ++k) to_resolve_.push_back({j, k});
  }
  if (slot.pieces.empty()) {
    phase_done_.notify_all();
  } else {
    work_ready_.notify_all();
  }
}

void Pipeline::work() {
  for (;;) {
    Slot* slot = nullptr;
    std::size_t j = 0;
    ResolveTask task{};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] {
        return stop_.load() || !to_resolve_.empty() ||
               (next_ < chunks_ && slot_of(next_).phase == Phase::kFree);
      });
      if (stop_.load()) return;
      if (!to_resolve_.empty()) {
        task = to_resolve_.front();
        to_resolve_.pop_front();
      } else {
        j = next_++;
        slot = &slot_of(j);
        slot->phase = Phase::kDecoding;
        slot->chunk = j;
      }
    }
    if (slot == nullptr) {
      resolve_task(task);
      continue;
    }
    try {
      decode_chunk(j, slot->stretch);
    } catch (const std::bad_alloc&) {
      slot->stretch.found = false;
    }
    set_phase(*slot, Phase::kDecoded);
  }
}

void Pipeline::set_phase(Slot& slot, Phase phase) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.phase = phase;
  }
  if (phase == Phase::kFree) {
    work_ready_.notify_all();
  } else {
    phase_done_.notify_all();
  }
}

// Resolves the first queued chunk on the calling (in-order) thread, which
// would otherwise only wait; false when none is queued.
bool Pipeline::resolve_here() {
  ResolveTask task{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (to_resolve_.empty()) return false;
    task = to_resolve_.front();
    to_resolve_.pop_front();
  }
  resolve_task(task);
  return true;
}

// Waits for chunk j's decode, resolving and delivering meanwhile the chunks
// before it, so that their slots come free.
Stretch& Pipeline::wait_decoded(InOrder& order, std::size_t j, Flow& flow) {
  Slot& slot = slot_of(j);
  for (;;) {
    flow = deliver_ready(order, j);
    if (flow != Flow::kGo) return slot.stretch;
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot.chunk == j && slot.phase == Phase::kDecoded) return slot.stretch;
    if (!to_resolve_.empty()) {
      lock.unlock();
      resolve_here();
      continue;
    }
    phase_done_.wait(lock, [&] {
      if (slot.chunk == j && slot.phase == Phase::kDecoded) return true;
      if (delivered_ >= j) return false;
      const Slot& front = slot_of(delivered_);
      return front.chunk != delivered_ || front.phase == Phase::kResolved ||
             front.phase == Phase::kFree;
    });
  }
}

// Delivers, in order, the chunks before chunk j that are ready, and passes
// over the ones skipped.
Flow Pipeline::deliver_ready(InOrder& order, std::size_t j) {
  for (; delivered_ < j; ++delivered_) {
    Slot& slot = slot_of(delivered_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slot.chunk != delivered_ || slot.phase == Phase::kFree) continue;  // skipped
      if (slot.phase != Phase::kResolved) return Flow::kGo;
    }
    const Flow f = order.deliver(slot.stretch, slot.pieces);
    set_phase(slot, Phase::kFree);
    if (f != Flow::kGo) return f;
  }
  return Flow::kGo;
}

// Delivers the chunks accepted ahead, in order, up to chunk j.
Flow Pipeline::deliver_until(InOrder& order, std::size_t j) {
  for (; delivered_ < j; ++delivered_) {
    Slot& slot = slot_of(delivered_);
    bool skipped = false;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      skipped = slot.chunk != delivered_ || slot.phase == Phase::kFree;
      if (skipped || slot.phase == Phase::kResolved) break;
      if (!to_resolve_.empty()) {
        lock.unlock();
        resolve_here();
        continue;
      }
      phase_done_.wait(lock, [&] { return slot.phase == Phase::kResolved; });
      break;
    }
    if (skipped) continue;
    const Flow f = order.deliver(slot.stretch, slot.pieces);
    set_phase(slot, Phase::kFree);
    if (f != Flow::kGo) return f;
  }
  return Flow::kGo;
}

void Pipeline::stop_workers() {
  {
    // Under the lock, so that no worker between its check and its wait
    // misses the notice.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

Flow Pipeline::in_order(InOrder& order) {
  std::size_t counted = 0;  // chunks before this one are counted in the stats
  for (std::size_t j = 0;;) {
    // No worker reads before the first chunk not yet delivered, nor this
    // stage before chunk j.
    release_.release_before(static_cast<std::size_t>(chunk_bit(std::min(delivered_, j)) / 8));
    // Chunk j's slot is free once the chunk before it there is delivered.
    if (j >= slots_.size()) {
      const Flow d = deliver_until(order, j - slots_.size() + 1);
      if (d != Flow::kGo) return d;
    }
    if (j >= chunks_) {
      const Flow d = deliver_until(order, j);
      if (d != Flow::kGo) return d;
      ++stats_.redone;
      return order.decode_to(kNoTarget);
    }
    Flow f = Flow::kGo;
    Stretch& s = wait_decoded(order, j, f);
    if (f != Flow::kGo) return f;
    Slot& slot = slot_of(j);
    if (s.found && j + 1 != counted) {
      ++stats_.speculative;
      counted = j + 1;
    }
    if (s.found && order.continues_here(s.start)) {
      ++stats_.accepted;
      if (order.accept_ahead(s, slot.before)) {
        queue_resolve(j);
        ++j;
        continue;
      }
      f = deliver_until(order, j);
      if (f == Flow::kGo) f = order.take(s, target_of(j));
      set_phase(slot, Phase::kFree);
      ++j;
      if (f == Flow::kGo) delivered_ = j;
    } else if (s.found && s.start.bit > order.position().bit) {
      // The decode before has not reached this chunk's start: go there,
      // with the real window, while the chunks before are resolved.
      ++stats_.redone;
      order.decode_own(s.start.bit);
      f = deliver_until(order, j);
      if (f == Flow::kGo) f = order.take_own(s.start.bit);
    } else {
      set_phase(slot, Phase::kFree);
      ++j;
    }
    if (f != Flow::kGo) return f;
  }
}

tarrow_status Pipeline::run(SinkOutput& out, std::size_t& in_used) {
  try {
    for (unsigned t = 0; t < threads_; ++t) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Decode with the workers that did start, or on this thread alone.
  }
  stats_.chunks = chunks_;
  if (workers_.empty()) {
    stats_.fell_back = true;
    return serial_decompress(input_.format, input_.data, input_.size, 0, 0, out, in_used);
  }
  const std::size_t member_start = first_.member ? static_cast<std::size_t>(first_.bit / 8) : 0;
  InOrder order(input_, out, first_, member_start);
  Flow f = Flow::kFallback;
  try {
    f = in_order(order);
  } catch (const std::bad_alloc&) {
    stop_workers();
    in_used = order.member_start();
    return TARROW_NO_MEMORY;
  }
  stop_workers();
  switch (f) {
    case Flow::kDone:
      in_used = order.end();
      return TARROW_OK;
    case Flow::kStopped:
      in_used = order.member_start();
      return TARROW_OUTPUT_FULL;
    case Flow::kFallback:
    case Flow::kGo:
      break;
  }
  stats_.fell_back = true;
  return serial_decompress(input_.format, input_.data, input_.size, order.member_start(),
                           order.member_delivered(), out, in_used);
}

// Where the DEFLATE data begins and how the decode starts there; false when
// the header is one for the careful decode (refused, or naming a dictionary).
bool find_first(const Input& input, Resume& first, std::size_t& data_start) {
  if (input.format == TARROW_GZIP) {
    std::size_t header = 0;
    if (read_gzip_header(input.data, input.size, header) != WrapperStatus::kOk) return false;
    first = Resume{0, true};
    data_start = header;
    return true;
  }
  if (input.format == TARROW_ZLIB) {
    ZlibHeader header;
    if (read_zlib_header(input.data, input.size, header) != WrapperStatus::kOk ||
        header.wants_dictionary) {
      return false;
    }
    first = Resume{std::uint64_t{header.size} * 8, false};
    data_start = header.size;
    return true;
  }
  first = Resume{0, false};
  data_start = 0;
  return input.format == TARROW_RAW;
}

}  // namespace

tarrow_status parallel_decompress(tarrow_format format, const std::uint8_t* in, std::size_t in_size,
                                  const ParallelOptions& options, tarrow_sink sink, void* user,
                                  std::size_t* in_used, std::uint64_t* out_size) noexcept {
  std::size_t used = 0;
  SinkOutput out{sink, user};
  tarrow_status s = TARROW_BAD_DATA;
  if (sink != nullptr && (in != nullptr || in_size == 0)) {
    const Input input{in, in_size, format};
    const unsigned threads =
        std::min(options.threads == 0 ? usable_processors() : options.threads, kMaxThreads);
    const std::size_t chunk_size = options.chunk_size == 0 ? kDefaultChunkSize : options.chunk_size;
    Resume first;
    std::size_t data_start = 0;
    const bool small = options.chunk_size == 0 && in_size < kSerialBelow;
    if (threads <= 1 || small || !find_first(input, first, data_start) ||
        in_size - data_start <= chunk_size) {
      s = serial_decompress(format, in, in_size, 0, 0, out, used);
    } else {
      try {
        Pipeline pipeline(input, first, data_start, chunk_size, threads);
        s = pipeline.run(out, used);
        if (options.stats != nullptr) *options.stats = pipeline.stats();
      } catch (const std::bad_alloc&) {
        s = TARROW_NO_MEMORY;
      }
    }
  }
  if (in_used != nullptr) *in_used = used;
  if (out_size != nullptr) *out_size = out.delivered;
  return s;
}

}  // namespace tarrow
