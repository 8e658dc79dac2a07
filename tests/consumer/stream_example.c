/* Decodes gzip data from standard input to standard output, 64 KiB at a time. */
#include <stdio.h>
#include <tarrow.h>

int main(void) {
  static unsigned char in[1 << 16], out[1 << 16];
  tarrow_decoder *d = tarrow_decoder_new();
  if (!d || tarrow_stream_begin(d, TARROW_GZIP) != TARROW_OK) return 2;
  size_t have = 0, at = 0; /* input bytes in `in`, and how many of them are used */
  size_t used = 0, size = 0;
  tarrow_status s = TARROW_MORE;
  while (s == TARROW_MORE) {
    if (at == have && size < sizeof out) { /* all input used, and out not filled: read more */
      have = fread(in, 1, sizeof in, stdin), at = 0;
      if (have == 0) break; /* no more input, and the stream is not finished */
    }
    s = tarrow_stream_step(d, in + at, have - at, &used, out, sizeof out, &size);
    at += used;
    fwrite(out, 1, size, stdout);
  }
  if (s != TARROW_OK)
    fprintf(stderr, "%s\n", s == TARROW_MORE ? "truncated input" : tarrow_status_text(s));
  tarrow_decoder_free(d);
  return s == TARROW_OK ? 0 : 1;
}
