// The zlib and gzip headers, field by field as their bytes arrive, and the
// preset dictionary's id.
#include <cstring>

#include "inflate/checksum/crc32.h"
#include "inflate/zlib/machine.h"

namespace tarrow::zc {

namespace {

// The header CRC covers the bytes of the fields in hold, when it is checked.
void header_crc(State& s, std::uint64_t hold, std::size_t bytes) {
  if ((s.flags & 0x0200) == 0 || (s.wrap & kWrapCheck) == 0) return;
  std::uint8_t b[4];
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(hold >> (8 * i));
  s.check = zip_crc32(b, bytes, s.check);
}

void clear(BitReader& in) {
  in.hold = 0;
  in.bits = 0;
}

Go gzip_magic(State& s, Call& c) {
  if (s.wbits == 0) s.wbits = 15;
  const std::uint8_t magic[2] = {0x1F, 0x8B};
  s.check = zip_crc32(magic, 2, 0);
  clear(c.in);
  s.mode = Mode::kFlags;
  return Go::kOn;
}

Go zlib_header(State& s, Call& c) {
  BitReader& in = c.in;
  if (s.head != nullptr) s.head->done = -1;
  if ((s.wrap & kWrapZlib) == 0 || ((in.peek(8) << 8) + (in.hold >> 8)) % 31 != 0)
    return fail(s, "incorrect header check");
  if (in.peek(4) != Z_DEFLATED) return fail(s, "unknown compression method");
  in.drop(4);
  const std::int32_t len = static_cast<std::int32_t>(in.peek(4)) + 8;
  if (s.wbits == 0) s.wbits = len;
  if (len > 15 || len > s.wbits) return fail(s, "invalid window size");
  s.flags = 0;
  s.strm->adler = s.check = 1;
  s.mode = (in.hold & 0x200) != 0 ? Mode::kDictId : Mode::kType;
  clear(in);
  return Go::kOn;
}

// Copies a run of input bytes into a header buffer of max bytes from
// offset `at` on, as much as fits.
void keep(Bytef* buffer, std::uint32_t max, std::uint32_t at, const std::uint8_t* from,
          std::size_t n) {
  if (buffer == nullptr || at >= max) return;
  std::memcpy(buffer + at, from, at + n > max ? max - at : n);
}

// A zero-terminated field: its bytes go to buffer while it has room.
Go text_field(State& s, Call& c, int flag, Bytef* buffer, std::uint32_t max, Mode next) {
  if ((s.flags & flag) != 0) {
    BitReader& in = c.in;
    if (in.have == 0) return Go::kLeave;
    std::size_t n = 0;
    std::uint8_t b = 0;
    do {
      b = in.next[n++];
      if (buffer != nullptr && s.length < max) buffer[s.length++] = b;
    } while (b != 0 && n < in.have);
    if ((s.flags & 0x0200) != 0 && (s.wrap & kWrapCheck) != 0)
      s.check = zip_crc32(in.next, n, s.check);
    in.have -= n;
    in.next += n;
    if (b != 0) return Go::kLeave;
  } else if (s.head != nullptr) {
    if (flag == 0x0800) s.head->name = Z_NULL;
    else s.head->comment = Z_NULL;
  }
  s.length = 0;
  s.mode = next;
  return Go::kOn;
}

}  // namespace

Go fail(State& s, const char* message) {
  s.strm->msg = const_cast<char*>(message);
  s.mode = Mode::kBad;
  return Go::kOn;
}

Go header_step(State& s, Call& c) {
  BitReader& in = c.in;
  gz_header* head = s.head;
  switch (s.mode) {
    case Mode::kHead:
      if (s.wrap == 0) {
        s.mode = Mode::kTypeDo;
        return Go::kOn;
      }
      if (!in.need(16)) return Go::kLeave;
      if ((s.wrap & kWrapGzip) != 0 && in.hold == 0x8B1F) return gzip_magic(s, c);
      return zlib_header(s, c);
    case Mode::kFlags:
      if (!in.need(16)) return Go::kLeave;
      s.flags = static_cast<int>(in.hold);
      if ((s.flags & 0xFF) != Z_DEFLATED) return fail(s, "unknown compression method");
      if ((s.flags & 0xE000) != 0) return fail(s, "unknown header flags set");
      if (head != nullptr) head->text = static_cast<int>((in.hold >> 8) & 1);
      header_crc(s, in.hold, 2);
      clear(in);
      s.mode = Mode::kTime;
      return Go::kOn;
    case Mode::kTime:
      if (!in.need(32)) return Go::kLeave;
      if (head != nullptr) head->time = static_cast<uLong>(in.hold);
      header_crc(s, in.hold, 4);
      clear(in);
      s.mode = Mode::kOs;
      return Go::kOn;
    case Mode::kOs:
      if (!in.need(16)) return Go::kLeave;
      if (head != nullptr) {
        head->xflags = static_cast<int>(in.hold & 0xFF);
        head->os = static_cast<int>(in.hold >> 8);
      }
      header_crc(s, in.hold, 2);
      clear(in);
      s.mode = Mode::kExtraLength;
      return Go::kOn;
    case Mode::kExtraLength:
      if ((s.flags & 0x0400) != 0) {
        if (!in.need(16)) return Go::kLeave;
        s.length = static_cast<std::uint32_t>(in.hold);
        if (head != nullptr) head->extra_len = static_cast<uInt>(in.hold);
        header_crc(s, in.hold, 2);
        clear(in);
      } else if (head != nullptr) {
        head->extra = Z_NULL;
      }
      s.mode = Mode::kExtra;
      return Go::kOn;
    case Mode::kExtra:
      if ((s.flags & 0x0400) != 0) {
        const std::size_t n = std::min<std::size_t>(s.length, in.have);
        if (n != 0) {
          if (head != nullptr) keep(head->extra, head->extra_max, head->extra_len - s.length, in.next, n);
          if ((s.flags & 0x0200) != 0 && (s.wrap & kWrapCheck) != 0)
            s.check = zip_crc32(in.next, n, s.check);
          in.have -= n;
          in.next += n;
          s.length -= static_cast<std::uint32_t>(n);
        }
        if (s.length != 0) return Go::kLeave;
      }
      s.length = 0;
      s.mode = Mode::kName;
      return Go::kOn;
    case Mode::kName:
      return text_field(s, c, 0x0800, head != nullptr ? head->name : nullptr,
                        head != nullptr ? head->name_max : 0, Mode::kComment);
    case Mode::kComment:
      return text_field(s, c, 0x1000, head != nullptr ? head->comment : nullptr,
                        head != nullptr ? head->comm_max : 0, Mode::kHeaderCrc);
    case Mode::kHeaderCrc:
      if ((s.flags & 0x0200) != 0) {
        if (!in.need(16)) return Go::kLeave;
        if ((s.wrap & kWrapCheck) != 0 && in.hold != (s.check & 0xFFFF))
          return fail(s, "header crc mismatch");
        clear(in);
      }
      if (head != nullptr) {
        head->hcrc = (s.flags >> 9) & 1;
        head->done = 1;
      }
      s.strm->adler = s.check = 0;
      s.mode = Mode::kType;
      return Go::kOn;
    case Mode::kDictId: {
      if (!in.need(32)) return Go::kLeave;
      const auto id = static_cast<std::uint32_t>(in.hold);
      s.strm->adler = s.check = (id >> 24) | ((id >> 8) & 0xFF00) | ((id & 0xFF00) << 8) | (id << 24);
      clear(in);
      s.mode = Mode::kDict;
      return Go::kOn;
    }
    default:  // kDict
      if (!s.havedict) {
        c.ret = Z_NEED_DICT;
        c.bare = true;
        return Go::kLeave;
      }
      s.strm->adler = s.check = 1;
      s.mode = Mode::kType;
      return Go::kOn;
  }
}

}  // namespace tarrow::zc
