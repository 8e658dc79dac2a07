/* A C11 program on tarrow.h alone: every call once, on streams held as bytes,
 * so that the header stays valid C and the library links from C. */
#include <stdio.h>
#include <string.h>

#include "tarrow.h"

static const char kText[] = "hello, hello, hello";
#define TEXT_SIZE (sizeof kText - 1)

/* kText as zlib (level 6) and as a gzip member. */
static const unsigned char kZlib[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51,
                                      0xc8, 0x40, 0xa2, 0x00, 0x44, 0x28, 0x06, 0xd5};
static const unsigned char kGzip[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                      0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2,
                                      0x00, 0x9f, 0xa1, 0xca, 0x09, 0x13, 0x00, 0x00, 0x00};

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  unsigned char two[2 * sizeof kGzip];
  unsigned char out[64];
  size_t used = 0, size = 0;
  tarrow_status s;
  tarrow_decoder* d = tarrow_decoder_new();
  if (d == NULL) return 1;

  s = tarrow_decompress(d, TARROW_ZLIB, kZlib, sizeof kZlib, out, sizeof out, &used, &size);
  expect(s == TARROW_OK && used == sizeof kZlib && size == TEXT_SIZE &&
             memcmp(out, kText, TEXT_SIZE) == 0,
         "zlib decode");

  memcpy(two, kGzip, sizeof kGzip);
  memcpy(two + sizeof kGzip, kGzip, sizeof kGzip);
  s = tarrow_decompress_gzip_members(d, two, sizeof two, out, sizeof out, &used, &size);
  expect(s == TARROW_OK && used == sizeof two && size == 2 * TEXT_SIZE &&
             memcmp(out + TEXT_SIZE, kText, TEXT_SIZE) == 0,
         "two gzip members");

  /* The raw DEFLATE inside the zlib stream, decoded with a dictionary set
   * (unused by the stream) and verification off. */
  expect(tarrow_set_dictionary(d, kText, TEXT_SIZE) == TARROW_OK, "set dictionary");
  tarrow_set_verify(d, 0);
  s = tarrow_decompress(d, TARROW_RAW, kZlib + 2, sizeof kZlib - 6, out, sizeof out, NULL, &size);
  expect(s == TARROW_OK && size == TEXT_SIZE, "raw decode");
  s = tarrow_decompress(d, TARROW_GZIP, kGzip, sizeof kGzip - 1, out, sizeof out, &used, NULL);
  expect(s == TARROW_TRUNCATED, "cut gzip member");

  expect(tarrow_crc32(0, kText, TEXT_SIZE) == 0x09caa19fu, "crc32");
  expect(tarrow_adler32(1, kText, TEXT_SIZE) == 0x442806d5u, "adler32");
  expect(strcmp(tarrow_version(), TARROW_VERSION_STRING) == 0, "version");
  expect(strlen(tarrow_status_text(TARROW_TRUNCATED)) > 0, "status text");
  tarrow_decoder_free(d);

  printf("%s\n", failures == 0 ? "C interface: all calls as expected" : "C interface: FAILED");
  return failures == 0 ? 0 : 1;
}
