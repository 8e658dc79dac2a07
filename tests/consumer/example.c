/* Decodes a gzip or zlib file to standard output with tarrow: the whole file,
 * and every member of a gzip file (cat a.gz b.gz > ab.gz holds two). */
#include <stdio.h>
#include <stdlib.h>
#include <tarrow.h>

/* The whole file, in a buffer that grows as it is read; NULL, with the reason
 * on standard error, when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data = NULL, *bigger = NULL;
  size_t capacity = 1 << 16;
  *size = 0;
  while (f && (bigger = realloc(data, capacity))) {
    data = bigger;
    *size += fread(data + *size, 1, capacity - *size, f);
    if (*size < capacity) break; /* the end of the file, or an error */
    capacity *= 2;
  }
  if (!f || !bigger || ferror(f)) perror(path), free(data), data = NULL;
  if (f) fclose(f);
  return data;
}

int main(int argc, char **argv) {
  if (argc != 2) return fprintf(stderr, "usage: example FILE\n"), 2;
  size_t in_size, used = 0, size = 0;
  unsigned char *in = read_file(argv[1], &in_size), *out = NULL;
  if (!in) return 1;

  /* gzip files start with 1f 8b; anything else is taken for zlib. */
  int gzip = in_size > 1 && in[0] == 0x1f && in[1] == 0x8b;
  tarrow_decoder *d = tarrow_decoder_new();
  tarrow_status s = TARROW_NO_MEMORY;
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
  else if (used < in_size) fprintf(stderr, "%s: trailing data ignored\n", argv[1]), exit_code = 2;
  else exit_code = 0;
  free(in);
  free(out);
  tarrow_decoder_free(d);
  return exit_code;
}
