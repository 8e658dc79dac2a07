/* Decodes a gzip or zlib file to standard output with tarrow. */
#include <stdio.h>
#include <stdlib.h>
#include <tarrow.h>

int main(int argc, char **argv) {
  if (argc != 2) return fprintf(stderr, "usage: example FILE\n"), 2;
  FILE *f = fopen(argv[1], "rb");
  if (!f) return perror(argv[1]), 2;
  static unsigned char in[1 << 20];
  size_t in_size = fread(in, 1, sizeof in, f);
  fclose(f);

  /* gzip files start with 1f 8b; anything else is taken for zlib. */
  tarrow_format format = in_size > 1 && in[0] == 0x1f && in[1] == 0x8b ? TARROW_GZIP : TARROW_ZLIB;
  tarrow_decoder *d = tarrow_decoder_new();
  size_t capacity = 4 * in_size + 64, used = 0, size = 0;
  unsigned char *out = NULL;
  tarrow_status s = TARROW_NO_MEMORY;
  while (d) { /* more room until the output fits */
    unsigned char *bigger = realloc(out, capacity);
    if (!bigger) break;
    out = bigger;
    s = tarrow_decompress(d, format, in, in_size, out, capacity, &used, &size);
    if (s != TARROW_OUTPUT_FULL) break;
    capacity *= 2;
  }
  if (s == TARROW_OK) fwrite(out, 1, size, stdout);
  else fprintf(stderr, "%s: %s\n", argv[1], tarrow_status_text(s));
  free(out);
  tarrow_decoder_free(d);
  return s == TARROW_OK ? 0 : 1;
}
