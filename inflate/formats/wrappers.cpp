// The zlib and gzip headers.
#include "inflate/formats/wrappers.h"

#include <cstring>

#include "inflate/checksum/crc32.h"

namespace tarrow {

namespace {

constexpr std::size_t kZlibDictionaryIdSize = 4;

// Moves pos past the zero that ends a string at in[pos..size).
bool skip_string(const std::uint8_t* in, std::size_t size, std::size_t& pos) {
  const void* zero = std::memchr(in + pos, 0, size - pos);
  if (zero == nullptr) return false;
  pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - in) + 1;
  return true;
}

}  // namespace

WrapperStatus read_zlib_header(const std::uint8_t* in, std::size_t size, ZlibHeader& header) {
  if (size < 2) return WrapperStatus::kTruncated;
  const std::uint8_t cmf = in[0];
  const std::uint8_t flg = in[1];
  if ((cmf & 0x0F) != kMethodDeflate || (cmf >> 4) > kZlibMaxWindowInfo ||
      (cmf * 256u + flg) % kZlibCheck != 0) {
    return WrapperStatus::kBadData;
  }
  header.size = 2;
  header.wants_dictionary = (flg & kZlibDictionary) != 0;
  if (header.wants_dictionary) {
    if (size < 2 + kZlibDictionaryIdSize) return WrapperStatus::kTruncated;
    header.dictionary_id = load_be32(in + 2);
    header.size += kZlibDictionaryIdSize;
  }
  return WrapperStatus::kOk;
}

bool starts_gzip_member(const std::uint8_t* in, std::size_t size) {
  if (size == 0 || in[0] != kGzipMagic0) return false;
  return size == 1 || in[1] == kGzipMagic1;
}

WrapperStatus read_gzip_header(const std::uint8_t* in, std::size_t size, std::size_t& header_size) {
  // On a refusal, header_size is where the refused byte starts.
  const auto refuse = [&](std::size_t at) {
    header_size = at;
    return WrapperStatus::kBadData;
  };
  if (size >= 1 && in[0] != kGzipMagic0) return refuse(0);
  if (size >= 2 && in[1] != kGzipMagic1) return refuse(1);
  if (size >= 3 && in[2] != kMethodDeflate) return refuse(2);
  if (size >= 4 && (in[3] & kGzipReserved) != 0) return refuse(3);
  header_size = size;
  if (size < kGzipFixedSize) return WrapperStatus::kTruncated;

  const std::uint8_t flags = in[3];
  std::size_t pos = kGzipFixedSize;
  if (flags & kGzipExtra) {
    if (size - pos < 2) return WrapperStatus::kTruncated;
    const std::size_t length = in[pos] | std::size_t{in[pos + 1]} << 8;
    pos += 2;
    if (size - pos < length) return WrapperStatus::kTruncated;
    pos += length;
  }
  if ((flags & kGzipName) && !skip_string(in, size, pos)) return WrapperStatus::kTruncated;
  if ((flags & kGzipComment) && !skip_string(in, size, pos)) return WrapperStatus::kTruncated;
  if (flags & kGzipHeaderCrc) {
    if (size - pos < 2) return WrapperStatus::kTruncated;
    const std::uint32_t stored = in[pos] | std::uint32_t{in[pos + 1]} << 8;
    if ((zip_crc32(in, pos) & 0xFFFF) != stored) {
      header_size = pos + 2;
      return WrapperStatus::kBadChecksum;
    }
    pos += 2;
  }
  header_size = pos;
  return WrapperStatus::kOk;
}

}  // namespace tarrow
