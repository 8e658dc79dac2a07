// The zlib (RFC 1950) and gzip (RFC 1952) wrappers around DEFLATE data: their
// headers, read and checked, and the sizes and byte order of their trailers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow {

// The fields of the zlib header (RFC 1950) and the gzip header (RFC 1952)
// that both the whole-buffer and the streaming readers check.
inline constexpr std::uint8_t kMethodDeflate = 8;      // CM of either header
inline constexpr std::uint32_t kZlibCheck = 31;        // CMF * 256 + FLG is a multiple of it
inline constexpr std::uint8_t kZlibMaxWindowInfo = 7;  // CINFO: a window of 2^(CINFO + 8) bytes
inline constexpr std::uint8_t kZlibDictionary = 0x20;  // FDICT
inline constexpr std::uint8_t kGzipMagic0 = 0x1F;
inline constexpr std::uint8_t kGzipMagic1 = 0x8B;
inline constexpr std::size_t kGzipFixedSize = 10;     // magic, CM, FLG, MTIME, XFL, OS
inline constexpr std::uint8_t kGzipExtra = 0x04;      // FEXTRA: a length, then that many bytes
inline constexpr std::uint8_t kGzipName = 0x08;       // FNAME: a string ending in a zero byte
inline constexpr std::uint8_t kGzipComment = 0x10;    // FCOMMENT: the same
inline constexpr std::uint8_t kGzipHeaderCrc = 0x02;  // FHCRC: the low half of the header's CRC-32
inline constexpr std::uint8_t kGzipReserved = 0xE0;

enum class WrapperStatus { kOk, kBadData, kTruncated, kBadChecksum };

struct ZlibHeader {
  std::size_t size = 0;           // 2, or 6 with a dictionary id
  bool wants_dictionary = false;  // FDICT
  std::uint32_t dictionary_id = 0;
};

// Reads the zlib header at in[0..size): method 8, a window of at most 32 KiB,
// the header check, and the dictionary id that FDICT announces.
WrapperStatus read_zlib_header(const std::uint8_t* in, std::size_t size, ZlibHeader& header);

// Reads the gzip header at in[0..size), with its optional fields, and sets
// header_size to where the DEFLATE data begins. The magic bytes, method 8 and
// the reserved flags are checked, and the header's CRC where FHCRC asks for
// one (kBadChecksum). Refused, header_size tells how far the header was read:
// to the refused byte, or past the header CRC that disagrees; cut short, the
// whole input.
WrapperStatus read_gzip_header(const std::uint8_t* in, std::size_t size, std::size_t& header_size);

// Whether in[0..size) begins like a gzip member.
bool starts_gzip_member(const std::uint8_t* in, std::size_t size);

inline constexpr std::size_t kZlibTrailerSize = 4;  // Adler-32, most significant byte first
inline constexpr std::size_t kGzipTrailerSize = 8;  // CRC-32, then ISIZE, least significant first

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

}  // namespace tarrow
