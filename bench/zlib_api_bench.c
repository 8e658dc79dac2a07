/* zlib-api-bench: libtarrow-zlib's inflate calls beside Debian's zlib, each
 * loaded into a link-map namespace of its own, and beside tarrow_decompress's
 * zlib decode of the same streams. Rows, in MB/s of decoded data, best of
 * --rounds per file, geometric mean over the files:
 *   whole      one inflate(Z_FINISH) with all input and room for all output
 *   pieces     16 KiB of input per call, output room of 32 KiB .. 16 MiB
 *   1k-streams 1 KiB pieces of the first file, each its own zlib stream:
 *              inflateInit2/inflate/inflateEnd each, and inflateReset each
 *
 * --per-file adds a line per file: tarrow-zlib's whole rate and each piece
 * row's ratio to it.
 *
 * Usage: zlib-api-bench [--rounds N] [--library PATH] [--per-file] FILE.zz...
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include "tarrow.h"

#ifndef TARROW_ZLIB_LIBRARY
#define TARROW_ZLIB_LIBRARY "libtarrow-zlib.so.1"
#endif

enum { kSmallStream = 1024, kSmallStreams = 20000, kInPiece = 16384, kMaxFiles = 64 };
static const size_t kOutPieces[] = {32768, 262144, 1048576, 16777216};
#define OUT_PIECES (sizeof kOutPieces / sizeof kOutPieces[0])

typedef struct {
  const char* name;
  int (*init2)(z_streamp, int, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*end)(z_streamp);
  int (*reset)(z_streamp);
  int (*compress2)(Bytef*, uLongf*, const Bytef*, uLong, int);
} api;

typedef struct {
  const char* name;
  unsigned char* in;
  size_t in_size;
  size_t out_size;
} stream;

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void* need(void* p, const char* what) {
  if (p == NULL) {
    fprintf(stderr, "zlib-api-bench: %s: %s\n", what, dlerror());
    exit(2);
  }
  return p;
}

static api load(const char* path, const char* name) {
  void* h = need(dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL), path);
  api a;
  a.name = name;
  *(void**)&a.init2 = need(dlsym(h, "inflateInit2_"), "inflateInit2_");
  *(void**)&a.inflate = need(dlsym(h, "inflate"), "inflate");
  *(void**)&a.end = need(dlsym(h, "inflateEnd"), "inflateEnd");
  *(void**)&a.reset = need(dlsym(h, "inflateReset"), "inflateReset");
  *(void**)&a.compress2 = dlsym(h, "compress2");
  return a;
}

static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  *size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* data = malloc(*size ? *size : 1);
  if (fread(data, 1, *size, f) != *size) *size = 0;
  fclose(f);
  return data;
}

/* One stream decoded with input pieces of in_piece bytes and output room of
 * out_piece bytes per call (the output kept in one buffer, as a reader that
 * appends does); returns the decoded size, or 0 on an error. */
static size_t decode(const api* a, const stream* s, unsigned char* out, size_t in_piece,
                     size_t out_piece, int flush) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (a->init2(&z, 15, ZLIB_VERSION, (int)sizeof z) != Z_OK) return 0;
  z.next_in = s->in;
  z.next_out = out;
  int r = Z_OK;
  while (r == Z_OK) {
    size_t in_left = s->in_size - (size_t)(z.next_in - s->in);
    size_t out_left = s->out_size - (size_t)(z.next_out - out);
    z.avail_in = (uInt)(in_left < in_piece ? in_left : in_piece);
    z.avail_out = (uInt)(out_left < out_piece ? out_left : out_piece);
    r = a->inflate(&z, flush);
    if (r == Z_BUF_ERROR && z.avail_in == 0 && in_left > 0) r = Z_OK;
  }
  size_t n = r == Z_STREAM_END ? z.total_out : 0;
  a->end(&z);
  return n;
}

static double best_rate(const api* a, const stream* s, unsigned char* out, size_t in_piece,
                        size_t out_piece, int flush, int rounds) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    double t = now_s();
    size_t n = decode(a, s, out, in_piece, out_piece, flush);
    t = now_s() - t;
    if (n != s->out_size) {
      fprintf(stderr, "zlib-api-bench: %s decoded %zu bytes, not %zu\n", a->name, n, s->out_size);
      exit(1);
    }
    if (n / t > best) best = n / t;
  }
  return best / 1e6;
}

static double best_tarrow(tarrow_decoder* d, const stream* s, unsigned char* out, int rounds) {
  double best = 0;
  for (int i = 0; i < rounds; ++i) {
    size_t used = 0, n = 0;
    double t = now_s();
    tarrow_status st = tarrow_decompress(d, TARROW_ZLIB, s->in, s->in_size, out, s->out_size, &used, &n);
    t = now_s() - t;
    if (st != TARROW_OK || n != s->out_size) exit(1);
    if (n / t > best) best = n / t;
  }
  return best / 1e6;
}

/* Many small streams: each its own init/inflate/end, or one stream reset. */
static double small_rate(const api* a, const stream* s, size_t count, unsigned char* out, int reset,
                         int rounds) {
  double best = 0;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += s[i].out_size;
  for (int k = 0; k < rounds; ++k) {
    z_stream z;
    memset(&z, 0, sizeof z);
    double t = now_s();
    if (reset) a->init2(&z, 15, ZLIB_VERSION, (int)sizeof z);
    for (size_t i = 0; i < count; ++i) {
      if (reset) {
        a->reset(&z);
      } else {
        memset(&z, 0, sizeof z);
        a->init2(&z, 15, ZLIB_VERSION, (int)sizeof z);
      }
      z.next_in = s[i].in;
      z.avail_in = (uInt)s[i].in_size;
      z.next_out = out;
      z.avail_out = kSmallStream;
      if (a->inflate(&z, Z_NO_FLUSH) != Z_STREAM_END || z.total_out != s[i].out_size) exit(1);
      if (!reset) a->end(&z);
    }
    if (reset) a->end(&z);
    t = now_s() - t;
    if (total / t > best) best = total / t;
  }
  return best / 1e6;
}

static void row(const char* what, double zlib, double ours, const char* against, double base) {
  printf("%-24s %10.1f %10.1f %8.2fx", what, zlib, ours, ours / zlib);
  if (against != NULL) printf("   %.3f of %s", ours / base, against);
  printf("\n");
}

int main(int argc, char** argv) {
  int rounds = 5;
  int per_file = 0;
  const char* library = TARROW_ZLIB_LIBRARY;
  stream files[kMaxFiles];
  size_t nfiles = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else if (strcmp(argv[i], "--per-file") == 0) {
      per_file = 1;
    } else if (nfiles < kMaxFiles) {
      stream* s = &files[nfiles];
      s->name = argv[i];
      s->in = read_file(argv[i], &s->in_size);
      if (s->in == NULL || s->in_size == 0) continue;
      ++nfiles;
    }
  }
  if (nfiles == 0) {
    fprintf(stderr, "usage: zlib-api-bench [--rounds N] [--library PATH] [--per-file] FILE.zz...\n");
    return 2;
  }
  api zlib = load("libz.so.1", "zlib");
  api ours = load(library, "tarrow-zlib");
  tarrow_decoder* d = tarrow_decoder_new();

  /* Decoded sizes, from zlib. */
  size_t max_out = 0;
  for (size_t i = 0; i < nfiles; ++i) {
    files[i].out_size = SIZE_MAX / 2;
    z_stream z;
    memset(&z, 0, sizeof z);
    zlib.init2(&z, 15, ZLIB_VERSION, (int)sizeof z);
    unsigned char buf[65536];
    z.next_in = files[i].in;
    z.avail_in = (uInt)files[i].in_size;
    int r;
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      r = zlib.inflate(&z, Z_NO_FLUSH);
    } while (r == Z_OK);
    files[i].out_size = z.total_out;
    zlib.end(&z);
    if (files[i].out_size > max_out) max_out = files[i].out_size;
  }
  unsigned char* out = malloc(max_out + 1);

  printf("%-24s %10s %10s %9s\n", "MB/s (geometric mean)", "zlib", "tarrow-zlib", "ratio");
  double lz = 0, lo = 0, lt = 0;
  double pz[OUT_PIECES] = {0}, po[OUT_PIECES] = {0};
  for (size_t i = 0; i < nfiles; ++i) {
    lz += log(best_rate(&zlib, &files[i], out, SIZE_MAX, SIZE_MAX, Z_FINISH, rounds));
    const double whole = best_rate(&ours, &files[i], out, SIZE_MAX, SIZE_MAX, Z_FINISH, rounds);
    lo += log(whole);
    lt += log(best_tarrow(d, &files[i], out, rounds));
    for (size_t p = 0; p < OUT_PIECES; ++p) {
      pz[p] += log(best_rate(&zlib, &files[i], out, kInPiece, kOutPieces[p], Z_NO_FLUSH, rounds));
      const double piece = best_rate(&ours, &files[i], out, kInPiece, kOutPieces[p], Z_NO_FLUSH, rounds);
      po[p] += log(piece);
      if (per_file && p == 0) fprintf(stderr, "%-28s whole %7.1f  pieces", files[i].name, whole);
      if (per_file) fprintf(stderr, " %.3f", piece / whole);
    }
    if (per_file) fprintf(stderr, "\n");
  }
  const double whole_z = exp(lz / nfiles), whole_o = exp(lo / nfiles), whole_t = exp(lt / nfiles);
  printf("%-24s %10s %10.1f\n", "tarrow_decompress", "", whole_t);
  row("whole, Z_FINISH", whole_z, whole_o, "tarrow_decompress", whole_t);
  for (size_t p = 0; p < OUT_PIECES; ++p) {
    char what[64];
    snprintf(what, sizeof what, "16 KiB in, %zu KiB out", kOutPieces[p] >> 10);
    row(what, exp(pz[p] / nfiles), exp(po[p] / nfiles), "whole", whole_o);
  }

  /* 1 KiB streams cut from the first file's data. */
  if (zlib.compress2 != NULL && files[0].out_size >= kSmallStream) {
    decode(&zlib, &files[0], out, SIZE_MAX, SIZE_MAX, Z_FINISH);
    size_t count = files[0].out_size / kSmallStream;
    if (count > kSmallStreams) count = kSmallStreams;
    stream* small = calloc(count, sizeof *small);
    for (size_t i = 0; i < count; ++i) {
      uLongf n = kSmallStream * 2 + 64; /* more than deflate can need for 1 KiB */
      small[i].in = malloc(n);
      zlib.compress2(small[i].in, &n, out + i * kSmallStream, kSmallStream, 6);
      small[i].in_size = n;
      small[i].out_size = kSmallStream;
    }
    char what[64];
    snprintf(what, sizeof what, "%zu x 1 KiB, init/end", count);
    row(what, small_rate(&zlib, small, count, out, 0, rounds), small_rate(&ours, small, count, out, 0, rounds),
        NULL, 0);
    snprintf(what, sizeof what, "%zu x 1 KiB, reset", count);
    row(what, small_rate(&zlib, small, count, out, 1, rounds), small_rate(&ours, small, count, out, 1, rounds),
        NULL, 0);
  }
  tarrow_decoder_free(d);
  return 0;
}
