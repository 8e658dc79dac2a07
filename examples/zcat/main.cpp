// tarrow-zcat: decodes a gzip, zlib or raw DEFLATE file (or standard input)
// to standard output through the streaming calls of tarrow.h, with fixed
// buffers (a regular file mapped and given back as it is passed), so its
// memory is the same for any size of file. It uses the C interface alone,
// as a program built against the installed library would.
//
//   tarrow-zcat [--gzip|--zlib|--raw] [FILE]
//
// Without a format the first bytes tell: 1f 8b is gzip, a valid zlib header
// is zlib. gzip members that follow each other decode as one output, as
// gzip -dc does; after the last member (or after a zlib or raw stream),
// bytes that do not start another gzip member end the decode with a warning
// on standard error and do not change the exit status. Empty input is a
// truncated stream, as gzip -dc takes it.
//
// Exit status: 0 when every stream decoded and its checksums matched; 1 for
// invalid, truncated or mismatching data (with the bytes decoded before the
// error already written); 2 for a wrong command line or a read or write
// error. Each error is one line on standard error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tarrow.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitData = 1;
constexpr int kExitUsage = 2;  // also read and write errors

// 256 KiB each way, read and written with the system's calls, no stdio
// buffer between. Against 64 KiB: a quarter of the steps, and so of each
// step's fixed work (the last 32 KiB of output copied into the window, the
// spill and the careful symbols at the buffers' ends). Against 1 MiB: the
// buffers and the window stay in the second-level cache between the read,
// the decode and the checksum, and a small file's run takes a quarter of the
// page faults (1 MiB buffers were 25 % slower on packed, 2 MB).
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

// A mapped file's pages are given back in pieces of this size once passed:
// the program's memory stays under 4 MiB for any size of file.
constexpr std::size_t kReleaseStep = kBufferSize;

constexpr unsigned char kGzipMagic0 = 0x1F;
constexpr unsigned char kGzipMagic1 = 0x8B;

const char* const kUsage = "usage: tarrow-zcat [--gzip|--zlib|--raw] [FILE]\n";

unsigned char in_buf[kBufferSize];
unsigned char out_buf[kBufferSize];

#if defined(_WIN32)
long read_some(int fd, unsigned char* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
long write_some(int fd, const unsigned char* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n));
}
#else
long read_some(int fd, unsigned char* p, std::size_t n) {
  return ::read(fd, p, n);
}
long write_some(int fd, const unsigned char* p, std::size_t n) {
  return ::write(fd, p, n);
}
#endif
int open_input(const char* path) {
#if defined(_WIN32)
  return _open(path, _O_RDONLY | _O_BINARY);
#else
  return ::open(path, O_RDONLY);
#endif
}

#if !defined(_WIN32)
// A mapped file that another program shortens during the decode: a read of
// a page past its new end raises SIGBUS, which ends the program as a file
// cut short does, exit status 1 with the message prepared here (the output
// of the step under way is lost; what earlier steps decoded is written).
char truncated_message[512];
std::size_t truncated_length = 0;

extern "C" void on_shortened_file(int) {
  [[maybe_unused]] const ssize_t written = write(2, truncated_message, truncated_length);
  _exit(kExitData);
}

void catch_shortened_file(const char* name) {
  const int n = std::snprintf(truncated_message, sizeof truncated_message, "tarrow-zcat: %s: %s\n",
                              name, tarrow_status_text(TARROW_TRUNCATED));
  truncated_length =
      n > 0 ? std::min(sizeof truncated_message - 1, static_cast<std::size_t>(n)) : 0;
  struct sigaction action {};
  action.sa_handler = on_shortened_file;
  sigaction(SIGBUS, &action, nullptr);
}
#endif

// The input: data[pos..len) not yet taken; eof once the file has ended.
// data is in_buf, or the whole of a regular file mapped into memory.
struct Input {
  int fd;
  const char* name;
  const unsigned char* data = in_buf;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool eof = false;
  bool failed = false;
  std::size_t released = 0;  // of a mapped file: the bytes before it are given back

  // Maps a regular file whole, where it can be: the decode then reads the
  // file's pages where the system holds them, not a copy that read(2) makes
  // (a 23 MB file's reads take 3 to 4 ms). Elsewhere, or if the mapping
  // fails (a limit on address space), the input is read into in_buf.
  void map() {
#if !defined(_WIN32)
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    catch_shortened_file(name);
    data = static_cast<const unsigned char*>(p);
    len = size;
    eof = true;
#endif
  }
  // Gives back the pages of a mapped file that the decode has passed, so
  // that the program's memory does not grow with the file.
  void release() {
#if !defined(_WIN32)
    if (data == in_buf || pos - released < kReleaseStep) return;
    const std::size_t upto = pos - pos % kReleaseStep;
    madvise(const_cast<unsigned char*>(data) + released, upto - released, MADV_DONTNEED);
    released = upto;
#endif
  }
  // Reads more behind what is left, which moves to the buffer's start.
  void fill() {
    if (eof) return;
    if (pos > 0) {
      std::memmove(in_buf, in_buf + pos, len - pos);
      len -= pos;
      pos = 0;
    }
    long n;
    do n = read_some(fd, in_buf + len, kBufferSize - len);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      eof = true;
      failed = n < 0;
      return;
    }
    len += static_cast<std::size_t>(n);
  }
  // Makes at least n bytes available where the file has them.
  void want(std::size_t n) {
    while (len - pos < n && !eof) fill();
  }
  std::size_t left() const {
    return len - pos;
  }
};

int fail(const char* name, const char* what, int status) {
  std::fprintf(stderr, "tarrow-zcat: %s: %s\n", name, what);
  return status;
}

// Writes out_buf[0..n) whole, in as many writes as the device takes.
bool write_out(std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const long k = write_some(1, out_buf + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<std::size_t>(k);
  }
  return true;
}

bool looks_zlib(const unsigned char* b) {
  return (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && (b[0] * 256u + b[1]) % 31 == 0;
}

// Decodes one stream from the input to standard output; 0, or the exit status.
int decode_stream(tarrow_decoder* d, tarrow_format format, Input& in) {
  if (tarrow_stream_begin(d, format) != TARROW_OK) return fail(in.name, "out of memory", kExitData);
  for (;;) {
    if (in.left() == 0) in.fill();
    if (in.failed) return fail(in.name, std::strerror(errno), kExitUsage);
    std::size_t used = 0;
    std::size_t got = 0;
    const tarrow_status s =
        tarrow_stream_step(d, in.data + in.pos, in.left(), &used, out_buf, kBufferSize, &got);
    in.pos += used;
    in.release();
    if (!write_out(got)) return fail("standard output", std::strerror(errno), kExitUsage);
    if (s == TARROW_OK) return 0;
    if (s != TARROW_MORE) return fail(in.name, tarrow_status_text(s), kExitData);
    // The step wanted more input, and there is none.
    if (in.left() == 0 && in.eof && got < kBufferSize) {
      return fail(in.name, tarrow_status_text(TARROW_TRUNCATED), kExitData);
    }
  }
}

int decode_all(tarrow_decoder* d, bool format_given, tarrow_format format, Input& in) {
  in.want(2);
  if (in.failed) return fail(in.name, std::strerror(errno), kExitUsage);
  if (!format_given) {
    if (in.left() == 0) return fail(in.name, tarrow_status_text(TARROW_TRUNCATED), kExitData);
    const bool gzip =
        in.left() >= 2 && in.data[in.pos] == kGzipMagic0 && in.data[in.pos + 1] == kGzipMagic1;
    if (!gzip && (in.left() < 2 || !looks_zlib(in.data + in.pos))) {
      return fail(in.name, "not in gzip or zlib format", kExitData);
    }
    format = gzip ? TARROW_GZIP : TARROW_ZLIB;
  }
  for (;;) {
    if (const int status = decode_stream(d, format, in)) return status;
    in.want(2);
    if (in.failed) return fail(in.name, std::strerror(errno), kExitUsage);
    if (in.left() == 0) return kExitOk;
    // A member starts with the magic; a lone first byte of it at the end is
    // a member cut short.
    const bool member = format == TARROW_GZIP && in.data[in.pos] == kGzipMagic0 &&
                        (in.left() == 1 || in.data[in.pos + 1] == kGzipMagic1);
    if (!member) {
      fail(in.name, "trailing bytes after the data ignored", kExitOk);
      return kExitOk;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool format_given = false;
  tarrow_format format = TARROW_GZIP;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--gzip") == 0 || std::strcmp(a, "--zlib") == 0 ||
        std::strcmp(a, "--raw") == 0) {
      if (format_given) return std::fputs(kUsage, stderr), kExitUsage;
      format_given = true;
      format = a[2] == 'g' ? TARROW_GZIP : a[2] == 'z' ? TARROW_ZLIB : TARROW_RAW;
    } else if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (path == nullptr && (a[0] != '-' || std::strcmp(a, "-") == 0)) {
      path = a;
    } else {
      std::fputs(kUsage, stderr);
      return kExitUsage;
    }
  }
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const bool use_stdin = path == nullptr || std::strcmp(path, "-") == 0;
  Input in{use_stdin ? 0 : open_input(path), use_stdin ? "standard input" : path};
  if (in.fd < 0) return fail(path, std::strerror(errno), kExitUsage);
  in.map();
  tarrow_decoder* d = tarrow_decoder_new();
  // Each step's output is written before the next step, so nothing is left
  // to flush here.
  const int status = d == nullptr ? fail(in.name, "out of memory", kExitData)
                                  : decode_all(d, format_given, format, in);
  tarrow_decoder_free(d);
  return status;
}
