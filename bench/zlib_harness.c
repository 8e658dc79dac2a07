/* zlib-harness: the yardstick for tarrow as a whole process. It does what a
 * user of zlib would write to time one decode: read the file whole, then
 * inflate it into a buffer that realloc doubles whenever it is full, timing
 * only the inflate calls. It prints the same three lines as tarrow.
 *
 * Usage: zlib-harness FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Reads the whole file, growing the buffer by doubling. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t capacity = 1 << 16;
  size_t used = 0;
  unsigned char* data = malloc(capacity);
  for (;;) {
    if (used == capacity) {
      capacity *= 2;
      data = realloc(data, capacity);
    }
    size_t n = fread(data + used, 1, capacity - used, file);
    if (n == 0) break;
    used += n;
  }
  fclose(file);
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: zlib-harness FILE\n", stderr);
    return 1;
  }
  size_t in_size = 0;
  unsigned char* in = read_file(argv[1], &in_size);
  if (in == NULL) {
    perror(argv[1]);
    return 2;
  }
  printf("Deflated size: %zu\n", in_size);

  z_stream z = {0};
  size_t capacity = 1 << 16;
  size_t used = 0;
  unsigned char* out = malloc(capacity);
  int status = inflateInit(&z);
  const double start = now_ms();
  z.next_in = in;
  /* Larger inputs are fed in pieces that avail_in can hold. */
  size_t fed = 0;
  while (status == Z_OK) {
    if (z.avail_in == 0 && fed < in_size) {
      const size_t piece = in_size - fed < 1u << 30 ? in_size - fed : 1u << 30;
      z.next_in = in + fed;
      z.avail_in = (uInt)piece;
      fed += piece;
    }
    if (used == capacity) {
      capacity *= 2;
      out = realloc(out, capacity);
    }
    const size_t room = capacity - used < 1u << 30 ? capacity - used : 1u << 30;
    z.next_out = out + used;
    z.avail_out = (uInt)room;
    status = inflate(&z, Z_NO_FLUSH);
    used += room - z.avail_out;
    if (status == Z_BUF_ERROR && z.avail_out != 0) break; /* input ran out */
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  const double elapsed = now_ms() - start;
  inflateEnd(&z);
  if (status != Z_STREAM_END) printf("ERROR: %s\n", z.msg != NULL ? z.msg : "truncated");
  printf("Inflated size: %zu\n", used);
  printf("Time: %.3f ms\n", elapsed);
  free(out);
  free(in);
  return 0;
}
