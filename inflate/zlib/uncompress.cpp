// uncompress and uncompress2: a whole zlib stream in one buffer, decoded
// through inflate in pieces of at most 4 GiB - 1 as zlib does.
#include <zlib.h>

extern "C" {

int uncompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong* sourceLen) {
  const uInt max = static_cast<uInt>(-1);
  uLong len = *sourceLen;
  uLong left = 0;
  Byte spare[1];  // for detecting a stream with output where there is no room
  if (*destLen != 0) {
    left = *destLen;
    *destLen = 0;
  } else {
    left = 1;
    dest = spare;
  }
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = 0;
  int err = inflateInit(&stream);
  if (err != Z_OK) return err;
  stream.next_out = dest;
  stream.avail_out = 0;
  do {
    if (stream.avail_out == 0) {
      stream.avail_out = left > max ? max : static_cast<uInt>(left);
      left -= stream.avail_out;
    }
    if (stream.avail_in == 0) {
      stream.avail_in = len > max ? max : static_cast<uInt>(len);
      len -= stream.avail_in;
    }
    err = inflate(&stream, Z_NO_FLUSH);
  } while (err == Z_OK);
  *sourceLen -= len + stream.avail_in;
  if (dest != spare) {
    *destLen = stream.total_out;
  } else if (stream.total_out != 0 && err == Z_BUF_ERROR) {
    left = 1;
  }
  inflateEnd(&stream);
  if (err == Z_STREAM_END) return Z_OK;
  if (err == Z_NEED_DICT) return Z_DATA_ERROR;
  if (err == Z_BUF_ERROR && left + stream.avail_out != 0) return Z_DATA_ERROR;
  return err;
}

int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
  return uncompress2(dest, destLen, source, &sourceLen);
}

}  // extern "C"
