// zlib's checksum calls on the engine's fastest kernels.
#define _LARGEFILE64_SOURCE 1
#include <zlib.h>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/combine.h"
#include "inflate/checksum/crc32.h"

extern "C" {

// A null buffer asks for the checksum of nothing: its start value.
uLong adler32_z(uLong adler, const Bytef* buf, z_size_t len) {
  if (buf == Z_NULL) return 1;
  return tarrow::zip_adler32(buf, len, static_cast<std::uint32_t>(adler));
}

uLong adler32(uLong adler, const Bytef* buf, uInt len) { return adler32_z(adler, buf, len); }

uLong crc32_z(uLong crc, const Bytef* buf, z_size_t len) {
  if (buf == Z_NULL) return 0;
  return tarrow::zip_crc32(buf, len, static_cast<std::uint32_t>(crc));
}

uLong crc32(uLong crc, const Bytef* buf, uInt len) { return crc32_z(crc, buf, len); }

// A negative length joins nothing: zlib answers with a value of its own.
uLong adler32_combine64(uLong adler1, uLong adler2, z_off64_t len2) {
  if (len2 < 0) return 0xFFFFFFFFUL;
  return tarrow::zip_adler32_combine(static_cast<std::uint32_t>(adler1),
                                     static_cast<std::uint32_t>(adler2),
                                     static_cast<std::uint64_t>(len2));
}

uLong adler32_combine(uLong adler1, uLong adler2, z_off_t len2) {
  return adler32_combine64(adler1, adler2, len2);
}

uLong crc32_combine64(uLong crc1, uLong crc2, z_off64_t len2) {
  return tarrow::zip_crc32_combine(static_cast<std::uint32_t>(crc1),
                                   static_cast<std::uint32_t>(crc2),
                                   static_cast<std::uint64_t>(len2));
}

uLong crc32_combine(uLong crc1, uLong crc2, z_off_t len2) { return crc32_combine64(crc1, crc2, len2); }

}  // extern "C"
