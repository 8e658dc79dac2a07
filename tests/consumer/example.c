/* Decodes a gzip or zlib file to standard output with tarrow: the whole file,
 * and every member of a gzip file (cat a.gz b.gz > ab.gz holds two). */
#include <stdio.h>
#include <stdlib.h>
#include <tarrow.h>

int main(int argc, char **argv) {
  if (argc != 2) return fprintf(stderr, "usage: example FILE\n"), 2;
  FILE *f = fopen(argv[1], "rb");
  long in_size = f && fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  unsigned char *in = in_size >= 0 ? malloc(in_size + 1) : NULL, *out = NULL;
  if (!in || fseek(f, 0, SEEK_SET) != 0 || fread(in, 1, in_size, f) != (size_t)in_size)
    return perror(argv[1]), 1;
  fclose(f);

  /* gzip files start with 1f 8b; anything else is taken for zlib. */
  int gzip = in_size > 1 && in[0] == 0x1f && in[1] == 0x8b;
  tarrow_decoder *d = tarrow_decoder_new();
  tarrow_status s = TARROW_NO_MEMORY;
  size_t used = 0, size = 0;
  for (size_t capacity = 4 * in_size + 64; d; capacity *= 2) { /* more room until it fits */
    unsigned char *bigger = realloc(out, capacity);
    if (!bigger) break;
    out = bigger;
    s = gzip ? tarrow_decompress_gzip_members(d, in, in_size, out, capacity, &used, &size)
             : tarrow_decompress(d, TARROW_ZLIB, in, in_size, out, capacity, &used, &size);
    if (s != TARROW_OUTPUT_FULL) break;
  }
  int exit_code = 1;
  if (s != TARROW_OK) fprintf(stderr, "%s: %s\n", argv[1], tarrow_status_text(s));
  else if (fwrite(out, 1, size, stdout) != size || fflush(stdout)) perror("standard output");
  else if (used < (size_t)in_size) fprintf(stderr, "%s: trailing data ignored\n", argv[1]), exit_code = 2;
  else exit_code = 0;
  free(in), free(out);
  tarrow_decoder_free(d);
  return exit_code;
}
