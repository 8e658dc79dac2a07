/* tarrow: a DEFLATE decoder for raw DEFLATE, zlib and gzip data held in
 * memory, with the checksums those formats carry.
 *
 * Usage: make a decoder once, decode any number of streams with it, free it.
 *
 *   tarrow_decoder *d = tarrow_decoder_new();
 *   size_t used, size;
 *   tarrow_status s = tarrow_decompress(d, TARROW_GZIP, in, in_size,
 *                                       out, out_capacity, &used, &size);
 *   if (s != TARROW_OK) fprintf(stderr, "%s\n", tarrow_status_text(s));
 *   tarrow_decoder_free(d);
 *
 * Memory: one decoder holds up to about 90 KiB (a 32 KiB window and its
 * decoding tables), allocated on its first decode, and 32 KiB more for a
 * preset dictionary. A decode may allocate the tables of a dynamic block
 * again (TARROW_NO_MEMORY if that fails); it never allocates output and
 * writes nothing outside the caller's buffers.
 *
 * Threads: a decoder is used by one thread at a time; separate decoders may
 * decode on separate threads at once. The functions that take no decoder
 * (checksums, version, status texts) may be called from any thread.
 *
 * ABI: the library's soname carries TARROW_VERSION_MAJOR and changes with
 * it, whenever a call, a type or a value here changes incompatibly; minor
 * releases only add.
 */
#ifndef TARROW_H
#define TARROW_H

#include <stddef.h>
#include <stdint.h>

#define TARROW_VERSION_MAJOR 1
#define TARROW_VERSION_MINOR 0
#define TARROW_VERSION_PATCH 0
#define TARROW_VERSION_STRING "1.0.0"

#if defined(_WIN32)
#if defined(TARROW_BUILDING_DLL)
#define TARROW_API __declspec(dllexport)
#elif defined(TARROW_DLL)
#define TARROW_API __declspec(dllimport)
#else
#define TARROW_API
#endif
#elif defined(__GNUC__)
#define TARROW_API __attribute__((visibility("default")))
#else
#define TARROW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque decoder: its window, tables and settings. */
typedef struct tarrow_decoder tarrow_decoder;

/* Makes a decoder, with checksums verified and no dictionary; NULL when out
 * of memory. */
TARROW_API tarrow_decoder *tarrow_decoder_new(void);

/* Frees a decoder and everything it holds; NULL is fine. */
TARROW_API void tarrow_decoder_free(tarrow_decoder *d);

/* The wrapper around the DEFLATE data (RFC 1951): none, zlib (RFC 1950,
 * Adler-32 trailer) or gzip (RFC 1952, CRC-32 and size trailer). */
typedef enum { TARROW_RAW, TARROW_ZLIB, TARROW_GZIP } tarrow_format;

typedef enum {
  TARROW_OK,              /* the stream and its trailer decoded and checked */
  TARROW_BAD_DATA,        /* invalid header or DEFLATE data, a distance too far back */
  TARROW_TRUNCATED,       /* the input ends before the stream does */
  TARROW_OUTPUT_FULL,     /* out_capacity bytes were not enough */
  TARROW_BAD_CHECKSUM,    /* decoded, but Adler-32, CRC-32, ISIZE or the header CRC disagree */
  TARROW_NEED_DICTIONARY, /* the zlib header asks for a dictionary that was not given, or another one */
  TARROW_NO_MEMORY,       /* the decoder could not allocate its window or tables */
  TARROW_MORE             /* a stream step: the stream goes on; more input or room needed */
} tarrow_status;

/* Decodes one stream of the given format that starts at in[0] into
 * out[0..out_capacity).
 *
 * in_used and out_size (either may be NULL) are set on every status:
 * - TARROW_OK: *in_used counts the whole stream with its header and trailer,
 *   so the next stream or other data begins at in + *in_used; *out_size is
 *   the decoded size.
 * - TARROW_BAD_DATA, TARROW_TRUNCATED: out[0..*out_size) holds the bytes
 *   decoded before the point of the error, each of them right; *in_used is
 *   how far the decoder had read.
 * - TARROW_OUTPUT_FULL: out is full (*out_size == out_capacity) with the
 *   first out_capacity bytes of the stream; decode again with more room.
 * - TARROW_BAD_CHECKSUM: out[0..*out_size) holds the whole decoded data,
 *   which the trailer (or, for gzip, the header CRC before any data) says is
 *   not what was compressed; *in_used counts the stream with its trailer.
 * - TARROW_NEED_DICTIONARY: nothing decoded (*out_size 0); *in_used counts
 *   the zlib header with its dictionary id.
 * Output bytes beyond *out_size may have been written. A match that reaches
 * back before the stream's first byte (or before the start of the preset
 * dictionary) is TARROW_BAD_DATA: a decode reads only its own data.
 *
 * A NULL decoder (a tarrow_decoder_new that ran out of memory) gives
 * TARROW_NO_MEMORY, a format that is none of the three TARROW_BAD_DATA,
 * both with the counts 0. Every call below that takes a decoder returns
 * TARROW_NO_MEMORY for a NULL one, with its counts 0 (tarrow_set_verify
 * does nothing).
 * in may be NULL when in_size is 0, out when out_capacity is 0. The buffers
 * stay the caller's; in and out must not overlap. */
TARROW_API tarrow_status tarrow_decompress(tarrow_decoder *d, tarrow_format format,
                                           const void *in, size_t in_size, void *out,
                                           size_t out_capacity, size_t *in_used,
                                           size_t *out_size);

/* Decodes the gzip members that follow each other from in[0] (what
 * concatenated .gz files hold) into one output, as gzip -d does: after the
 * first member, decoding stops with TARROW_OK at the end of the input or at
 * the first byte that does not start a gzip header (*in_used tells where).
 * Any other status is that of the member that failed, with *out_size and
 * *in_used counted from the start of the first member. */
TARROW_API tarrow_status tarrow_decompress_gzip_members(tarrow_decoder *d, const void *in,
                                                        size_t in_size, void *out,
                                                        size_t out_capacity, size_t *in_used,
                                                        size_t *out_size);

/* Streaming: one stream decoded in pieces, with input and output buffers of
 * any size (down to one byte each), as a file or a pipe delivers it.
 *
 *   tarrow_stream_begin(d, TARROW_GZIP);
 *   for (;;) {
 *     ... when in_size is 0, read more into in; at_end once there is none ...
 *     s = tarrow_stream_step(d, in, in_size, &used, out, sizeof out, &size);
 *     ... write out[0..size); in += used; in_size -= used ...
 *     if (s != TARROW_MORE) break;                          (done, or an error)
 *     if (at_end && in_size == 0 && size < sizeof out) break;   (truncated)
 *   }
 *
 * Memory: whatever the stream's size, a streaming decode holds the
 * decoder's 32 KiB window and its decoding tables (at most about 100 KB of
 * heap; 68 KB at the peak of a 64 MiB stream in 64 KiB pieces, as of a 2 MiB
 * one) and, inside the decoder itself (8.7 KB), a carry of at most 1 KiB of
 * input and up to 4 KiB of decoded bytes that did not fit into out, handed
 * out first by the next step. Nothing grows with the stream. */

/* Starts decoding a stream of the given format on d, which ends any stream
 * in progress there. The preset dictionary (tarrow_set_dictionary) and the
 * verify setting in force now hold for the whole stream. Allocates the
 * window only on d's first decode of any kind: a decoder that has decoded
 * before starts again without allocating (the steps may make a dynamic
 * block's tables, as tarrow_decompress does, and report TARROW_NO_MEMORY if
 * that fails). TARROW_NO_MEMORY if the window cannot be allocated (or d is
 * NULL), TARROW_BAD_DATA if format is none of the three (no stream is then
 * begun: the steps return TARROW_BAD_DATA), else TARROW_OK. */
TARROW_API tarrow_status tarrow_stream_begin(tarrow_decoder *d, tarrow_format format);

/* Decodes the next piece of the stream that tarrow_stream_begin started:
 * reads from in[0..in_size) and writes to out[0..out_capacity). The stream's
 * input is the input of every step in turn, each starting where the step
 * before stopped taking it.
 *
 * in_used and out_size (either may be NULL) are set on every status:
 * *in_used bytes of in were taken (the rest belongs to the next step), and
 * out[0..*out_size) holds the next *out_size decoded bytes, each of them
 * right. A few input bytes at the end of in (at most 1 KiB) that do not yet
 * make a whole header or code may be copied into the decoder and counted as
 * taken; in is never read after the call returns.
 * - TARROW_MORE: the step took all of in, or filled all of out, or both, and
 *   the stream is not finished: call again with the input after in + *in_used
 *   and with room. A step that took all of in without filling out needs
 *   more input: where there is none, the stream is truncated (what
 *   tarrow_decompress reports as TARROW_TRUNCATED).
 * - TARROW_OK: the stream and its trailer decoded and checked; what follows
 *   the stream (another gzip member, other data) begins at in + *in_used.
 * - TARROW_BAD_DATA, TARROW_BAD_CHECKSUM, TARROW_NEED_DICTIONARY,
 *   TARROW_NO_MEMORY: as for tarrow_decompress, with the bytes decoded
 *   before the error written to out by this step and those before it.
 * After TARROW_OK or an error, further steps do nothing and return the same
 * status, until tarrow_stream_begin. A step without a stream begun, or after
 * a tarrow_decompress call on d, returns TARROW_BAD_DATA.
 *
 * Over all steps the statuses and the bytes equal those of one
 * tarrow_decompress of the whole input with room for the whole output. in
 * may be NULL when in_size is 0, out when out_capacity is 0; in and out
 * must not overlap. */
TARROW_API tarrow_status tarrow_stream_step(tarrow_decoder *d, const void *in, size_t in_size,
                                            size_t *in_used, void *out, size_t out_capacity,
                                            size_t *out_size);

/* Receives decoded bytes in stream order: data[0..size), valid during the
 * call only. Returns 0 to go on, nonzero to stop the decode. */
typedef int (*tarrow_sink)(void *user, const void *data, size_t size);

/* Decodes in[0..in_size), a whole input held in memory (a mapped file, say),
 * on several threads, and hands the decoded bytes in order to sink. The
 * format is that of tarrow_decompress; TARROW_GZIP means all the members in
 * a row, as tarrow_decompress_gzip_members. No preset dictionary; checksums
 * are always verified. threads is the number of threads to decode on, 0 for
 * the processors this process may run on; 1, or an input below about 1 MB,
 * decodes on the calling thread alone.
 *
 * Statuses and bytes are those of the single-threaded decode: sink receives
 * exactly the bytes that tarrow_decompress (with room enough) writes before
 * its first error, in stream order and in pieces of any size, and the call
 * then returns that decode's status, with *in_used and *out_size (64-bit:
 * the output may exceed 4 GiB) as it gives them. Nothing decoded
 * speculatively past an error reaches sink. A sink returning nonzero stops
 * the decode with TARROW_OUTPUT_FULL: *out_size counts the bytes of the
 * calls that returned 0, *in_used how far the input was decoded for them, at
 * most. sink is called on the calling thread only, never from two threads.
 * in_used and out_size may be NULL and are set on every status; in may be
 * NULL when in_size is 0; a NULL sink is TARROW_BAD_DATA, nothing decoded.
 *
 * Memory: besides in, about 14 MiB per thread (the output of the chunks in
 * flight, threads + 2 of them) and 45 MiB more, whatever the input's size or
 * compression ratio: a chunk whose output runs past its share is not held
 * whole but handed on in pieces. Time: the input is cut into chunks of
 * 1 MiB that decode at once on the threads; a stream whose blocks cannot be
 * found (fixed-code blocks only) decodes on one thread. Safe to call from
 * several threads at once, each call with its own threads. */
TARROW_API tarrow_status tarrow_decompress_parallel(tarrow_format format, const void *in,
                                                    size_t in_size, unsigned threads,
                                                    tarrow_sink sink, void *user, size_t *in_used,
                                                    uint64_t *out_size);

/* Sets the preset dictionary for the decodes that follow on d, until it is
 * set again; size 0 removes it. The decoder copies what it needs (the last
 * 32 KiB and the dictionary's Adler-32), so dict may be freed afterwards.
 * A zlib stream whose header names a dictionary (FDICT) decodes only with
 * one whose Adler-32 is the header's DICTID, else TARROW_NEED_DICTIONARY; a
 * zlib stream without FDICT decodes without it. Raw DEFLATE decodes with it.
 * gzip has no dictionaries and ignores it. Returns TARROW_NO_MEMORY if the
 * copy cannot be made (the decoder then has no dictionary), else TARROW_OK. */
TARROW_API tarrow_status tarrow_set_dictionary(tarrow_decoder *d, const void *dict, size_t size);

/* Turns the verification of Adler-32, CRC-32 and ISIZE on (nonzero, the
 * default) or off (0) for the decodes that follow on d. Off, a damaged
 * trailer is not noticed; its bytes still have to be there. For measuring
 * the decoder alone. The gzip header CRC and the zlib DICTID are checked
 * in any case. */
TARROW_API void tarrow_set_verify(tarrow_decoder *d, int verify);

/* The Adler-32 of size bytes at data, continuing from adler (1 for none):
 * zlib's adler32(). data may be NULL when size is 0. */
TARROW_API uint32_t tarrow_adler32(uint32_t adler, const void *data, size_t size);

/* The CRC-32 of gzip of size bytes at data, continuing from crc (0 for
 * none): zlib's crc32(). data may be NULL when size is 0. */
TARROW_API uint32_t tarrow_crc32(uint32_t crc, const void *data, size_t size);

/* The library's version, "MAJOR.MINOR.PATCH": what was linked, which may be
 * newer than the TARROW_VERSION_STRING a program was compiled with. */
TARROW_API const char *tarrow_version(void);

/* A short English text for a status, e.g. "truncated input"; never NULL. */
TARROW_API const char *tarrow_status_text(tarrow_status s);

#ifdef __cplusplus
}
#endif

#endif /* TARROW_H */
