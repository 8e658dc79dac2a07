// The zlib and gzip headers and trailers of a streaming decode, read byte by
// byte so that any split of the input decodes alike, and the checksums
// updated over each step's output.
#include "inflate/formats/stream_wrappers.h"

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/formats/wrappers.h"

namespace tarrow {

namespace {

constexpr std::size_t kZlibHeaderSize = 2;
constexpr std::size_t kZlibDictionaryIdEnd = 6;  // the 4 bytes of DICTID after the header

}  // namespace

StreamStatus WrappedStream::begin(Inflater& inflater, StreamFormat format,
                                  const StreamDictionary* dictionary, bool verify) noexcept {
  inflater_ = &inflater;
  format_ = format;
  verify_ = verify;
  has_dictionary_ = dictionary != nullptr && format != StreamFormat::kGzip;
  dictionary_id_ = has_dictionary_ ? dictionary->id : 0;
  header_count_ = 0;
  flags_ = 0;
  field_ = GzipField::kFixed;
  field_left_ = 0;
  field_value_ = 0;
  header_crc_ = 0;
  check_ = format == StreamFormat::kZlib ? 1 : 0;
  size_ = 0;
  trailer_count_ = 0;
  final_ = StreamStatus::kOk;
  // The dictionary goes into the window now, so that the caller may change
  // it during the stream; a zlib header without FDICT starts afresh.
  const bool loaded = has_dictionary_ ? deflate_.begin(inflater, dictionary->data, dictionary->size)
                                      : deflate_.begin(inflater, nullptr, 0);
  if (!loaded) {
    phase_ = Phase::kNone;
    return StreamStatus::kNoMemory;
  }
  phase_ = format == StreamFormat::kRaw ? Phase::kData : Phase::kHeader;
  return StreamStatus::kOk;
}

StreamStatus WrappedStream::step(const std::uint8_t* in, std::size_t in_size, std::size_t& in_used,
                                 std::uint8_t* out, std::size_t capacity,
                                 std::size_t& out_size) noexcept {
  in_used = 0;
  out_size = 0;
  if (phase_ == Phase::kNone) return StreamStatus::kBadData;
  if (phase_ == Phase::kEnd) return final_;
  StreamStatus s = StreamStatus::kMore;
  if (phase_ == Phase::kHeader) s = header(in, in_size, in_used);
  if (phase_ == Phase::kData) s = data(in, in_size, in_used, out, capacity, out_size);
  if (phase_ == Phase::kTrailer) s = trailer(in, in_size, in_used);
  return s;
}

StreamStatus WrappedStream::header(const std::uint8_t* in, std::size_t size, std::size_t& used) {
  while (phase_ == Phase::kHeader && used < size) {
    const std::uint8_t b = in[used++];
    const StreamStatus s = format_ == StreamFormat::kZlib ? zlib_byte(b) : gzip_byte(b);
    if (s != StreamStatus::kMore) return fail(s);
  }
  return phase_ == Phase::kHeader ? StreamStatus::kMore : start_data();
}

// The two header bytes are checked together, as the whole-buffer decode
// checks them; then DICTID if FDICT is set.
StreamStatus WrappedStream::zlib_byte(std::uint8_t b) {
  ++header_count_;
  if (header_count_ == 1) {
    field_value_ = b;
    return StreamStatus::kMore;
  }
  if (header_count_ == kZlibHeaderSize) {
    const std::uint32_t cmf = field_value_;
    if ((cmf & 0x0F) != kMethodDeflate || (cmf >> 4) > kZlibMaxWindowInfo ||
        (cmf * 256u + b) % kZlibCheck != 0) {
      return StreamStatus::kBadData;
    }
    flags_ = b;
    field_value_ = 0;
    if ((flags_ & kZlibDictionary) == 0) phase_ = Phase::kData;
    return StreamStatus::kMore;
  }
  field_value_ = field_value_ << 8 | b;
  if (header_count_ == kZlibDictionaryIdEnd) phase_ = Phase::kData;
  return StreamStatus::kMore;
}

StreamStatus WrappedStream::gzip_byte(std::uint8_t b) {
  const std::size_t i = header_count_++;
  if (field_ != GzipField::kHeaderCrc) header_crc_ = zip_crc32(&b, 1, header_crc_);
  switch (field_) {
    case GzipField::kFixed:
      if ((i == 0 && b != kGzipMagic0) || (i == 1 && b != kGzipMagic1) ||
          (i == 2 && b != kMethodDeflate) || (i == 3 && (b & kGzipReserved) != 0)) {
        return StreamStatus::kBadData;
      }
      if (i == 3) flags_ = b;
      if (i + 1 == kGzipFixedSize) {
        field_ = GzipField::kFixed;
        gzip_next_field();
      }
      break;
    case GzipField::kExtraLength:
      field_value_ |= std::uint32_t{b} << (8 * (2 - field_left_));
      if (--field_left_ == 0) {
        field_left_ = field_value_;
        field_ = GzipField::kExtra;
        if (field_left_ == 0) gzip_next_field();
      }
      break;
    case GzipField::kExtra:
      if (--field_left_ == 0) gzip_next_field();
      break;
    case GzipField::kName:
    case GzipField::kComment:
      if (b == 0) gzip_next_field();
      break;
    case GzipField::kHeaderCrc:
      field_value_ |= std::uint32_t{b} << (8 * (2 - field_left_));
      if (--field_left_ == 0) {
        if ((header_crc_ & 0xFFFF) != field_value_) return StreamStatus::kBadChecksum;
        phase_ = Phase::kData;
      }
      break;
  }
  return StreamStatus::kMore;
}

// Moves on from the field just ended to the next one that the flags ask for.
void WrappedStream::gzip_next_field() {
  field_value_ = 0;
  const GzipField order[] = {GzipField::kFixed, GzipField::kExtraLength, GzipField::kName,
                             GzipField::kComment, GzipField::kHeaderCrc};
  const std::uint8_t flag[] = {0, kGzipExtra, kGzipName, kGzipComment, kGzipHeaderCrc};
  std::size_t k = 0;
  const GzipField from = field_ == GzipField::kExtra ? GzipField::kExtraLength : field_;
  while (order[k] != from) ++k;
  for (++k; k < sizeof(order) / sizeof(order[0]); ++k) {
    if ((flags_ & flag[k]) == 0) continue;
    field_ = order[k];
    field_left_ = 2;
    return;
  }
  phase_ = Phase::kData;
}

StreamStatus WrappedStream::start_data() {
  if (format_ == StreamFormat::kZlib) {
    const bool wants = (flags_ & kZlibDictionary) != 0;
    if (wants && (!has_dictionary_ || dictionary_id_ != field_value_)) {
      return fail(StreamStatus::kNeedDictionary);
    }
    // Without FDICT the dictionary loaded at begin is not this stream's.
    if (!wants && has_dictionary_ && !deflate_.begin(*inflater_, nullptr, 0)) {
      return fail(StreamStatus::kNoMemory);
    }
  }
  return StreamStatus::kMore;
}

StreamStatus WrappedStream::data(const std::uint8_t* in, std::size_t size, std::size_t& used,
                                 std::uint8_t* out, std::size_t capacity, std::size_t& out_size) {
  const ZipStepResult r = deflate_.step(in + used, size - used, out, capacity);
  used += r.in_used;
  out_size = r.produced;
  if (verify_ && format_ == StreamFormat::kZlib) check_ = zip_adler32(out, r.produced, check_);
  if (verify_ && format_ == StreamFormat::kGzip) check_ = zip_crc32(out, r.produced, check_);
  size_ += static_cast<std::uint32_t>(r.produced);
  switch (r.status) {
    case ZipStepStatus::kMore:
      return StreamStatus::kMore;
    case ZipStepStatus::kInvalid:
      return fail(StreamStatus::kBadData);
    case ZipStepStatus::kNoMemory:
      return fail(StreamStatus::kNoMemory);
    case ZipStepStatus::kFinished:
      break;
  }
  if (format_ == StreamFormat::kRaw) return fail(StreamStatus::kOk);
  phase_ = Phase::kTrailer;
  std::size_t taken = 0;
  return trailer(deflate_.leftover(), deflate_.leftover_size(), taken);
}

StreamStatus WrappedStream::trailer(const std::uint8_t* in, std::size_t size, std::size_t& used) {
  const std::size_t need = format_ == StreamFormat::kZlib ? kZlibTrailerSize : kGzipTrailerSize;
  while (trailer_count_ < need && used < size) trailer_[trailer_count_++] = in[used++];
  if (trailer_count_ < need) return StreamStatus::kMore;
  return fail(check_trailer());
}

StreamStatus WrappedStream::check_trailer() const {
  if (!verify_) return StreamStatus::kOk;
  if (format_ == StreamFormat::kZlib) {
    return load_be32(trailer_) == check_ ? StreamStatus::kOk : StreamStatus::kBadChecksum;
  }
  const bool match = load_le32(trailer_) == check_ && load_le32(trailer_ + 4) == size_;
  return match ? StreamStatus::kOk : StreamStatus::kBadChecksum;
}

}  // namespace tarrow
