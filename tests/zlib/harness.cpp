// Running a Script on one implementation and recording its trace; comparing
// two traces call by call.
#include "tests/zlib/harness.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace zlib_test {
namespace {

constexpr std::size_t kDictionaryRoom = 32768;
constexpr std::size_t kWindowSize = 32768;
constexpr std::uint8_t kUnwritten = 0xA5;  // fills buffers before the calls write
constexpr std::size_t kShownBytes = 48;    // bytes shown around a differing byte
constexpr int kSettledCalls = 3;           // final results in a row before calls are skipped

const char* flush_name(int flush) {
  static const char* const kNames[] = {"Z_NO_FLUSH", "Z_PARTIAL_FLUSH", "Z_SYNC_FLUSH",
                                       "Z_FULL_FLUSH", "Z_FINISH", "Z_BLOCK", "Z_TREES"};
  return flush >= 0 && flush <= 6 ? kNames[flush] : "flush?";
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::string quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string s = "\"";
  s += text;
  s += '"';
  return s;
}

// The allocator handed to each z_stream: counts what is live, checks the
// opaque value, and fails once the script's limit is reached.
constexpr std::uint32_t kAllocatorMark = 0x7a616c6c;

struct Allocator {
  std::uint32_t mark = kAllocatorMark;
  int limit = -1;
  long made = 0;
  long live = 0;
};

// Calls whose opaque is not an Allocator: counted here, served by calloc.
long g_foreign_calls = 0;

voidpf counting_alloc(voidpf opaque, uInt items, uInt size) {
  auto* a = static_cast<Allocator*>(opaque);
  if (a == nullptr || a->mark != kAllocatorMark) {
    ++g_foreign_calls;
    return std::calloc(items, size);
  }
  if (a->limit >= 0 && a->made >= a->limit) return Z_NULL;
  ++a->made;
  ++a->live;
  return std::calloc(items, size);
}

void counting_free(voidpf opaque, voidpf address) {
  auto* a = static_cast<Allocator*>(opaque);
  if (a == nullptr || a->mark != kAllocatorMark) {
    ++g_foreign_calls;
  } else if (address != Z_NULL) {
    --a->live;
  }
  std::free(address);
}

// One z_stream with everything the script hands it.
struct Stream {
  z_stream z{};
  Bytes out;
  const Bytes* input = nullptr;  // the blob that next_in points into
  gz_header head{};
  Bytes extra, name, comment;
  bool has_head = false;
  int settled = 0;  // see Runner::settle
};

// inflateBack's callbacks: input in pieces of a blob, output appended and the
// sizes of the calls counted.
struct BackInput {
  const Bytes* blob = nullptr;
  std::size_t piece = 1;
  std::size_t offset = 0;
  long calls = 0;
};

struct BackOutput {
  Bytes data;
  std::string sizes;
  long calls = 0;
  long stop_after = 0;
};

unsigned back_in(void* desc, z_const unsigned char** buf) {
  auto* in = static_cast<BackInput*>(desc);
  ++in->calls;
  const std::size_t n = std::min(in->piece, in->blob->size() - in->offset);
  *buf = const_cast<unsigned char*>(in->blob->data() + in->offset);
  in->offset += n;
  return static_cast<unsigned>(n);
}

int back_out(void* desc, unsigned char* buf, unsigned len) {
  auto* out = static_cast<BackOutput*>(desc);
  ++out->calls;
  out->data.insert(out->data.end(), buf, buf + len);
  if (!out->sizes.empty()) out->sizes += ',';
  out->sizes += std::to_string(len);
  return out->stop_after != 0 && out->calls >= out->stop_after ? 1 : 0;
}

class Runner {
 public:
  Runner(const ZlibApi& api, const Script& script) : api_(api), script_(script) {
    allocator_.limit = script.alloc_limit;
    // The second stream gets its buffer when it is made a copy.
    streams_[0].out.assign(script.out_capacity, kUnwritten);
    for (Stream& s : streams_) prepare(s);
  }

  ~Runner() {
    // Streams left open are closed quietly, so that the sanitizers' leak
    // check sees only what the library itself loses.
    if (back_open_) api_.inflateBackEnd(&streams_[0].z);
    if (streams_[0].z.state != Z_NULL) api_.inflateEnd(&streams_[0].z);
    if (streams_[1].z.state != Z_NULL && !cloned_) api_.inflateEnd(&streams_[1].z);
  }

  Trace run() {
    Trace trace;
    for (const Op& op : script_.ops) {
      snap_ = Snapshot{};
      Stream& s = streams_[op.stream & 1];
      if (op.call == Call::inflate && s.settled >= kSettledCalls) {
        snap_.call = "(skipped: the stream has settled)";
      } else {
        snap_.call = describe(op) + (op.stream != 0 ? " [stream 1]" : "");
        step(op);
        settle(s, op);
      }
      trace.push_back(std::move(snap_));
    }
    return trace;
  }

 private:
  // Counts the inflate calls in a row that ended the stream or failed on it
  // for good; once there are kSettledCalls of them, further inflate calls
  // on the stream are skipped until another call touches it. Each side skips
  // by its own results, so the traces part only where the results already
  // differed.
  void settle(Stream& s, const Op& op) {
    if (op.call != Call::inflate) {
      s.settled = 0;
      return;
    }
    const int r = std::stoi(snap_.fields[0].second);
    const bool final = r == Z_STREAM_END || r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR;
    s.settled = final ? s.settled + 1 : 0;
  }

  // Ends a stream that is still open before it is made again, so that the
  // leak check sees only what the library itself loses.
  void release(Stream& s) {
    const bool clone = &s == &streams_[1] && cloned_;
    if (s.z.state != Z_NULL && !clone && !(back_open_ && &s == &streams_[0])) api_.inflateEnd(&s.z);
    if (clone) cloned_ = false;
    s.z = z_stream{};
    s.settled = 0;
  }

  void prepare(Stream& s) {
    s.z.zalloc = counting_alloc;
    s.z.zfree = counting_free;
    s.z.opaque = &allocator_;
  }

  void field(const char* name, const std::string& value) { snap_.fields.emplace_back(name, value); }
  void field(const char* name, long long value) { field(name, std::to_string(value)); }
  void ret(int r) { field("return", r); }

  // Offsets of a pointer into [base, base + size], or the way it lies outside.
  static std::string offset(const void* p, const void* base, std::size_t size) {
    if (p == nullptr) return "null";
    const auto* b = static_cast<const std::uint8_t*>(base);
    const auto* q = static_cast<const std::uint8_t*>(p);
    if (base == nullptr || q < b || q > b + size) return "outside the buffer";
    return std::to_string(q - b);
  }

  // The z_stream's fields after a call, and the bytes it wrote since `before`.
  void record_stream(Stream& s, const Bytef* before) {
    const z_stream& z = s.z;
    field("msg", quoted(z.msg));
    field("next_in", s.input ? offset(z.next_in, s.input->data(), s.input->size())
                             : offset(z.next_in, nullptr, 0));
    field("avail_in", z.avail_in);
    field("total_in", static_cast<long long>(z.total_in));
    field("next_out", offset(z.next_out, s.out.data(), s.out.size()));
    field("avail_out", z.avail_out);
    field("total_out", static_cast<long long>(z.total_out));
    field("adler", static_cast<long long>(z.adler));
    field("data_type", z.data_type);
    if (before != nullptr && z.next_out >= before && z.next_out <= s.out.data() + s.out.size()) {
      snap_.output.assign(before, static_cast<const Bytef*>(z.next_out));
    }
    if (s.has_head) record_header(s);
  }

  // inflateBack's next_out and avail_out are its own place in the window,
  // which zlib.h leaves undefined and programs do not read.
  void record_back_stream(Stream& s) {
    record_stream(s, nullptr);
    std::erase_if(snap_.fields, [](const auto& f) { return f.first == "next_out" || f.first == "avail_out"; });
  }

  void record_header(const Stream& s) {
    const gz_header& h = s.head;
    field("head.done", h.done);
    if (h.done == 0) return;
    field("head.text", h.text);
    field("head.time", static_cast<long long>(h.time));
    field("head.xflags", h.xflags);
    field("head.os", h.os);
    field("head.extra_len", h.extra_len);
    field("head.hcrc", h.hcrc);
    field("head.extra", hex(s.extra.data(), s.extra.size()));
    field("head.name", hex(s.name.data(), s.name.size()));
    field("head.comment", hex(s.comment.data(), s.comment.size()));
  }

  // Hands the stream up to `in` bytes of its input and `out` bytes of room.
  void feed(Stream& s, std::size_t in, std::size_t out) {
    if (s.input != nullptr && s.z.next_in >= s.input->data() &&
        s.z.next_in <= s.input->data() + s.input->size()) {
      const std::size_t left = static_cast<std::size_t>(s.input->data() + s.input->size() - s.z.next_in);
      s.z.avail_in = static_cast<uInt>(std::min(in, left));
    }
    Bytef* const end = s.out.data() + s.out.size();
    if (s.z.next_out == Z_NULL) s.z.next_out = s.out.data();
    if (s.z.next_out >= s.out.data() && s.z.next_out <= end) {
      s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(out, end - s.z.next_out));
    }
  }

  void step(const Op& op) {
    Stream& s = streams_[op.stream & 1];
    const Bytes& blob = script_.blobs.empty() ? empty_ : script_.blobs[op.blob % script_.blobs.size()];
    const std::size_t part = op.in == 0 ? blob.size() : std::min(op.in, blob.size());
    switch (op.call) {
      case Call::init:
        release(s);
        prepare(s);
        ret(api_.inflateInit_(&s.z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
        record_stream(s, nullptr);
        break;
      case Call::init2:
        release(s);
        prepare(s);
        ret(api_.inflateInit2_(&s.z, op.a, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))));
        record_stream(s, nullptr);
        break;
      case Call::init_version:
        release(s);
        prepare(s);
        ret(api_.inflateInit2_(&s.z, op.a, op.text == "null" ? nullptr : op.text.c_str(),
                               op.b == 0 ? static_cast<int>(sizeof(z_stream)) : op.b));
        record_stream(s, nullptr);
        break;
      case Call::input:
        s.input = &blob;
        s.z.next_in = const_cast<Bytef*>(blob.data() + std::min(op.in, blob.size()));
        s.z.avail_in = 0;
        break;
      case Call::inflate: {
        feed(s, op.in, op.out);
        Bytef* const before = s.z.next_out;
        ret(api_.inflate(&s.z, op.a));
        record_stream(s, before);
        break;
      }
      case Call::inflate_null: {
        feed(s, std::max<std::size_t>(op.in, 1), op.out);
        z_const Bytef* const in = s.z.next_in;
        Bytef* const out = s.z.next_out;
        if (op.b == 0) s.z.next_out = Z_NULL; else s.z.next_in = Z_NULL;
        ret(api_.inflate(&s.z, op.a));
        field("next_in kept", s.z.next_in == (op.b == 0 ? in : nullptr));
        field("next_out kept", s.z.next_out == (op.b == 0 ? nullptr : out));
        s.z.next_in = in;
        s.z.next_out = out;
        record_stream(s, nullptr);
        break;
      }
      case Call::end:
        ret(api_.inflateEnd(&s.z));
        record_stream(s, nullptr);
        record_allocations();
        break;
      case Call::reset:
        ret(api_.inflateReset(&s.z));
        record_stream(s, nullptr);
        break;
      case Call::reset2:
        ret(api_.inflateReset2(&s.z, op.a));
        record_stream(s, nullptr);
        break;
      case Call::reset_keep:
        ret(api_.inflateResetKeep(&s.z));
        record_stream(s, nullptr);
        break;
      case Call::set_dictionary:
        ret(api_.inflateSetDictionary(&s.z, blob.data(), static_cast<uInt>(part)));
        record_stream(s, nullptr);
        break;
      case Call::get_dictionary: {
        Bytes dict(kDictionaryRoom, kUnwritten);
        uInt length = 12345;
        ret(api_.inflateGetDictionary(&s.z, op.a == 1 ? Z_NULL : dict.data(), &length));
        field("dictLength", length);
        if (op.a != 1) field("dictionary", hex(dict.data(), std::min<std::size_t>(length, dict.size())));
        record_stream(s, nullptr);
        break;
      }
      case Call::sync:
        feed(s, op.in, 0);
        ret(api_.inflateSync(&s.z));
        record_stream(s, nullptr);
        break;
      case Call::sync_point:
        ret(api_.inflateSyncPoint(&s.z));
        break;
      case Call::copy: {
        Stream& copy = streams_[1];
        release(copy);
        ret(api_.inflateCopy(&copy.z, &streams_[0].z));
        cloned_ = false;
        copy.input = streams_[0].input;
        copy.out = streams_[0].out;
        if (copy.z.next_out != Z_NULL) {
          copy.z.next_out = copy.out.data() + (streams_[0].z.next_out - streams_[0].out.data());
        }
        record_stream(copy, nullptr);
        break;
      }
      case Call::clone_struct:
        std::memcpy(&streams_[1].z, &streams_[0].z, sizeof(z_stream));
        streams_[1].input = streams_[0].input;
        streams_[1].out.assign(script_.out_capacity, kUnwritten);
        streams_[1].settled = 0;
        streams_[1].z.next_out = Z_NULL;
        cloned_ = true;
        break;
      case Call::get_header:
        s.extra.assign(static_cast<std::size_t>(op.a), kUnwritten);
        s.name.assign(static_cast<std::size_t>(op.b), kUnwritten);
        s.comment.assign(op.in, kUnwritten);
        s.head = gz_header{};
        s.head.done = 77;  // must be cleared by the call
        s.head.extra = op.a > 0 ? s.extra.data() : Z_NULL;
        s.head.extra_max = static_cast<uInt>(op.a);
        s.head.name = op.b > 0 ? s.name.data() : Z_NULL;
        s.head.name_max = static_cast<uInt>(op.b);
        s.head.comment = op.in > 0 ? s.comment.data() : Z_NULL;
        s.head.comm_max = static_cast<uInt>(op.in);
        ret(api_.inflateGetHeader(&s.z, &s.head));
        s.has_head = true;
        record_stream(s, nullptr);
        break;
      case Call::prime:
        ret(api_.inflatePrime(&s.z, op.a, op.b));
        record_stream(s, nullptr);
        break;
      case Call::mark:
        field("mark", api_.inflateMark(&s.z));
        break;
      case Call::undermine:
        ret(api_.inflateUndermine(&s.z, op.a));
        break;
      case Call::validate:
        ret(api_.inflateValidate(&s.z, op.a));
        break;
      case Call::codes_used:
        field("codes_used", static_cast<long long>(api_.inflateCodesUsed(&s.z)));
        break;
      case Call::back_init:
        prepare(s);
        window_.assign(kWindowSize, kUnwritten);
        ret(api_.inflateBackInit_(&s.z, op.a, window_.data(), ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))));
        back_open_ = s.z.state != Z_NULL;
        record_back_stream(s);
        break;
      case Call::back: {
        BackInput in{&blob, std::max<std::size_t>(op.in, 1), 0, 0};
        BackOutput out;
        out.stop_after = op.b;
        s.input = &blob;
        s.z.next_in = Z_NULL;
        s.z.avail_in = 0;
        ret(api_.inflateBack(&s.z, back_in, &in, back_out, &out));
        field("in_calls", in.calls);
        field("out_calls", out.calls);
        field("out_sizes", out.sizes);
        record_back_stream(s);
        snap_.output = std::move(out.data);
        break;
      }
      case Call::back_end:
        ret(api_.inflateBackEnd(&s.z));
        back_open_ = false;
        record_back_stream(s);
        record_allocations();
        break;
      case Call::uncompress: {
        Bytes dest(op.out, kUnwritten);
        uLongf dest_len = op.out;
        uLong source_len = part;
        const Bytef* dest_ptr = dest.empty() ? nullptr : dest.data();
        int r = op.a == 1 ? api_.uncompress2(const_cast<Bytef*>(dest_ptr), &dest_len, blob.data(), &source_len)
                          : api_.uncompress(const_cast<Bytef*>(dest_ptr), &dest_len, blob.data(), part);
        ret(r);
        field("destLen", static_cast<long long>(dest_len));
        if (op.a == 1) field("sourceLen", static_cast<long long>(source_len));
        snap_.output.assign(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(std::min<uLongf>(dest_len, dest.size())));
        break;
      }
      case Call::adler32: {
        const Bytef* p = op.a == 1 ? Z_NULL : blob.data();
        field("adler32_z", static_cast<long long>(api_.adler32_z(op.value, p, part)));
        field("adler32", static_cast<long long>(api_.adler32(op.value, p, static_cast<uInt>(part))));
        break;
      }
      case Call::crc32: {
        const Bytef* p = op.a == 1 ? Z_NULL : blob.data();
        field("crc32_z", static_cast<long long>(api_.crc32_z(op.value, p, part)));
        field("crc32", static_cast<long long>(api_.crc32(op.value, p, static_cast<uInt>(part))));
        break;
      }
      case Call::combine:
        field("adler32_combine", static_cast<long long>(api_.adler32_combine(op.value, op.value2, op.len)));
        field("adler32_combine64", static_cast<long long>(api_.adler32_combine64(op.value, op.value2, op.len)));
        field("crc32_combine", static_cast<long long>(api_.crc32_combine(op.value, op.value2, op.len)));
        field("crc32_combine64", static_cast<long long>(api_.crc32_combine64(op.value, op.value2, op.len)));
        break;
      case Call::null_calls:
        record_null_calls();
        break;
    }
  }

  // What is left allocated once every stream is ended: nothing. While one is
  // open, the count is the library's own business.
  void record_allocations() {
    const bool open = streams_[0].z.state != Z_NULL || back_open_ ||
                      (streams_[1].z.state != Z_NULL && !cloned_);
    field("allocations live", open ? std::string("(a stream is open)") : std::to_string(allocator_.live));
    field("zalloc used", allocator_.made > 0 ? 1 : 0);
    field("foreign opaque", g_foreign_calls - foreign_before_);
  }

  void record_null_calls() {
    uInt length = 0;
    Bytef byte = 0;
    gz_header head{};
    field("inflateInit_", api_.inflateInit_(Z_NULL, ZLIB_VERSION, sizeof(z_stream)));
    field("inflateInit2_", api_.inflateInit2_(Z_NULL, 15, ZLIB_VERSION, sizeof(z_stream)));
    field("inflate", api_.inflate(Z_NULL, Z_NO_FLUSH));
    field("inflateEnd", api_.inflateEnd(Z_NULL));
    field("inflateReset", api_.inflateReset(Z_NULL));
    field("inflateReset2", api_.inflateReset2(Z_NULL, 15));
    field("inflateResetKeep", api_.inflateResetKeep(Z_NULL));
    field("inflateSetDictionary", api_.inflateSetDictionary(Z_NULL, &byte, 1));
    field("inflateGetDictionary", api_.inflateGetDictionary(Z_NULL, &byte, &length));
    field("inflateSync", api_.inflateSync(Z_NULL));
    field("inflateSyncPoint", api_.inflateSyncPoint(Z_NULL));
    field("inflateCopy", api_.inflateCopy(Z_NULL, Z_NULL));
    field("inflateGetHeader", api_.inflateGetHeader(Z_NULL, &head));
    field("inflatePrime", api_.inflatePrime(Z_NULL, 1, 1));
    field("inflateMark", api_.inflateMark(Z_NULL));
    field("inflateUndermine", api_.inflateUndermine(Z_NULL, 1));
    field("inflateValidate", api_.inflateValidate(Z_NULL, 1));
    field("inflateCodesUsed", static_cast<long long>(api_.inflateCodesUsed(Z_NULL)));
    field("inflateBackInit_", api_.inflateBackInit_(Z_NULL, 15, &byte, ZLIB_VERSION, sizeof(z_stream)));
    field("inflateBack", api_.inflateBack(Z_NULL, back_in, nullptr, back_out, nullptr));
    field("inflateBackEnd", api_.inflateBackEnd(Z_NULL));
  }

  const ZlibApi& api_;
  const Script& script_;
  Allocator allocator_;
  std::array<Stream, 2> streams_;
  Bytes window_;
  bool back_open_ = false;
  bool cloned_ = false;
  long foreign_before_ = g_foreign_calls;
  Snapshot snap_;
  const Bytes empty_;
};

std::string show_bytes(const Bytes& b, std::size_t at) {
  const std::size_t from = at > kShownBytes / 2 ? at - kShownBytes / 2 : 0;
  const std::size_t to = std::min(b.size(), from + kShownBytes);
  std::string s = "[";
  s += std::to_string(from);
  s += "..] ";
  if (from < to) s += hex(b.data() + from, to - from);
  return s;
}

constexpr std::size_t kShownText = 80;  // longer field values are cut in reports

std::string cut(const std::string& value) {
  if (value.size() <= kShownText) return value;
  return value.substr(0, kShownText) + "...(" + std::to_string(value.size()) + " chars)";
}

// Two long values shown from a little before their first difference.
std::string around_difference(const std::string& x, const std::string& y, std::size_t* from) {
  std::size_t at = 0;
  while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
  *from = at > kShownText / 2 ? at - kShownText / 2 : 0;
  return " (from char " + std::to_string(*from) + ", first difference at char " + std::to_string(at) + ")";
}

}  // namespace

std::string describe(const Op& op) {
  std::ostringstream s;
  switch (op.call) {
    case Call::init: s << "inflateInit"; break;
    case Call::init2: s << "inflateInit2(" << op.a << ")"; break;
    case Call::init_version: s << "inflateInit2_(" << op.a << ", \"" << op.text << "\", " << op.b << ")"; break;
    case Call::input: s << "input blob " << op.blob << " from " << op.in; break;
    case Call::inflate: s << "inflate(" << flush_name(op.a) << ") in " << op.in << " out " << op.out; break;
    case Call::inflate_null: s << "inflate(" << flush_name(op.a) << ") with next_" << (op.b ? "in" : "out") << " null"; break;
    case Call::end: s << "inflateEnd"; break;
    case Call::reset: s << "inflateReset"; break;
    case Call::reset2: s << "inflateReset2(" << op.a << ")"; break;
    case Call::reset_keep: s << "inflateResetKeep"; break;
    case Call::set_dictionary: s << "inflateSetDictionary(blob " << op.blob << ", " << op.in << ")"; break;
    case Call::get_dictionary: s << "inflateGetDictionary" << (op.a ? "(null)" : ""); break;
    case Call::sync: s << "inflateSync in " << op.in; break;
    case Call::sync_point: s << "inflateSyncPoint"; break;
    case Call::copy: s << "inflateCopy"; break;
    case Call::clone_struct: s << "z_stream copied by value"; break;
    case Call::get_header: s << "inflateGetHeader(extra " << op.a << ", name " << op.b << ", comment " << op.in << ")"; break;
    case Call::prime: s << "inflatePrime(" << op.a << ", " << op.b << ")"; break;
    case Call::mark: s << "inflateMark"; break;
    case Call::undermine: s << "inflateUndermine(" << op.a << ")"; break;
    case Call::validate: s << "inflateValidate(" << op.a << ")"; break;
    case Call::codes_used: s << "inflateCodesUsed"; break;
    case Call::back_init: s << "inflateBackInit(" << op.a << ")"; break;
    case Call::back: s << "inflateBack(blob " << op.blob << ", pieces " << op.in << ", stop after " << op.b << ")"; break;
    case Call::back_end: s << "inflateBackEnd"; break;
    case Call::uncompress: s << (op.a ? "uncompress2" : "uncompress") << "(blob " << op.blob << ", " << op.in << ", room " << op.out << ")"; break;
    case Call::adler32: s << "adler32(" << op.value << ", blob " << op.blob << ", " << op.in << ")"; break;
    case Call::crc32: s << "crc32(" << op.value << ", blob " << op.blob << ", " << op.in << ")"; break;
    case Call::combine: s << "combine(" << op.value << ", " << op.value2 << ", " << op.len << ")"; break;
    case Call::null_calls: s << "every call on a null z_stream"; break;
  }
  return s.str();
}

Trace run_script(const ZlibApi& api, const Script& script) { return Runner(api, script).run(); }

std::optional<Difference> first_difference(const Trace& a, const std::string& a_name,
                                           const Trace& b, const std::string& b_name) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const Snapshot& x = a[i];
    const Snapshot& y = b[i];
    std::string what;
    for (std::size_t f = 0; f < std::max(x.fields.size(), y.fields.size()) && what.empty(); ++f) {
      const auto none = std::pair<std::string, std::string>{"(none)", ""};
      const auto& fx = f < x.fields.size() ? x.fields[f] : none;
      const auto& fy = f < y.fields.size() ? y.fields[f] : none;
      if (fx != fy) {
        std::size_t from = 0;
        const std::string where = fx.second.size() > kShownText || fy.second.size() > kShownText
                                      ? around_difference(fx.second, fy.second, &from)
                                      : "";
        what = "field " + fx.first + where + ": " + a_name + " " + cut(fx.second.substr(std::min(from, fx.second.size()))) +
               ", " + b_name + " " +
               (fy.first == fx.first ? cut(fy.second.substr(std::min(from, fy.second.size()))) : fy.first + " " + cut(fy.second));
      }
    }
    if (what.empty() && x.output != y.output) {
      std::size_t at = 0;
      while (at < x.output.size() && at < y.output.size() && x.output[at] == y.output[at]) ++at;
      what = "output: " + a_name + " wrote " + std::to_string(x.output.size()) + " bytes, " + b_name +
             " " + std::to_string(y.output.size()) + "; first difference at byte " +
             std::to_string(at) + "\n  " + a_name + ": " + show_bytes(x.output, at) + "\n  " +
             b_name + ": " + show_bytes(y.output, at);
    }
    if (what.empty()) continue;
    std::ostringstream report;
    report << "call " << i << " " << x.call << ": " << what << "\n  " << a_name << " after it:";
    for (const auto& [name, value] : x.fields) report << " " << name << "=" << cut(value);
    report << "\n  " << b_name << " after it:";
    for (const auto& [name, value] : y.fields) report << " " << name << "=" << cut(value);
    report << "\n  calls before it:";
    for (std::size_t k = i > 4 ? i - 4 : 0; k < i; ++k) report << "\n    " << k << " " << a[k].call;
    return Difference{i, report.str()};
  }
  if (a.size() != b.size()) return Difference{std::min(a.size(), b.size()), "the traces' lengths differ"};
  return std::nullopt;
}

std::optional<Difference> compare_on(const ZlibApi& a, const ZlibApi& b, const Script& script) {
  return first_difference(run_script(a, script), a.name, run_script(b, script), b.name);
}

}  // namespace zlib_test
