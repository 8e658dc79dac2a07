#include "io.h"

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

namespace zcat {

unsigned char out_buf[kBufferSize];

namespace {

unsigned char in_buf[kBufferSize];

// A mapped file's pages are given back in pieces of this size once passed:
// the program's memory stays under 4 MiB for any size of file.
constexpr std::size_t kReleaseStep = kBufferSize;

#if defined(_WIN32)
long read_some(int fd, unsigned char* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n));
}
long write_some(int fd, const unsigned char* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n));
}
int open_file(const char* path) {
  return _open(path, _O_RDONLY | _O_BINARY);
}
#else
long read_some(int fd, unsigned char* p, std::size_t n) {
  return ::read(fd, p, n);
}
long write_some(int fd, const unsigned char* p, std::size_t n) {
  return ::write(fd, p, n);
}
int open_file(const char* path) {
  return ::open(path, O_RDONLY);
}

// A mapped file that another program shortens during the decode: a read of
// a page past its new end raises SIGBUS, which ends the program as a file
// cut short does, exit status 1 with the message prepared here (the output
// of the step under way is lost, and the files after this one are not
// decoded; what earlier steps decoded is written).
char truncated_message[512];
std::size_t truncated_length = 0;

extern "C" void on_shortened_file(int) {
  [[maybe_unused]] const ssize_t written = write(2, truncated_message, truncated_length);
  _exit(1);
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

}  // namespace

bool Input::open(const char* path) {
  standard_input = std::strcmp(path, "-") == 0;
  name = standard_input ? "standard input" : path;
  fd = standard_input ? 0 : open_file(path);
  data = in_buf;
  if (fd < 0) return false;
  map();
  return true;
}

// Maps a regular file whole, where it can be: the decode then reads the
// file's pages where the system holds them, not a copy that read(2) makes
// (a 23 MB file's reads take 3 to 4 ms). Elsewhere, or if the mapping fails
// (a limit on address space), the input is read into in_buf. Standard input
// may have been read up to some point already: the decode starts there.
void Input::map() {
#if !defined(_WIN32)
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  const off_t start = standard_input ? lseek(fd, 0, SEEK_CUR) : 0;
  if (start < 0 || start >= st.st_size) return;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return;
  catch_shortened_file(name);
  data = static_cast<const unsigned char*>(p);
  pos = static_cast<std::size_t>(start);
  released = pos - pos % kReleaseStep;
  len = size;
  eof = true;
  mapped = true;
#endif
}

void Input::close() {
#if !defined(_WIN32)
  if (mapped) {
    munmap(const_cast<unsigned char*>(data), len);
    // What a later "-" reads starts after what this one took.
    if (standard_input) lseek(fd, static_cast<off_t>(len), SEEK_SET);
  }
  if (!standard_input && fd >= 0) ::close(fd);
#else
  if (!standard_input && fd >= 0) _close(fd);
#endif
  fd = -1;
}

bool Input::is_directory() const {
#if !defined(_WIN32)
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
#else
  return false;
#endif
}

void Input::release() {
#if !defined(_WIN32)
  if (!mapped || pos - released < kReleaseStep) return;
  const std::size_t upto = pos - pos % kReleaseStep;
  madvise(const_cast<unsigned char*>(data) + released, upto - released, MADV_DONTNEED);
  released = upto;
#endif
}

void Input::fill() {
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
    read_error = errno;
    return;
  }
  len += static_cast<std::size_t>(n);
}

bool write_out(const unsigned char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const long k = write_some(1, data + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<std::size_t>(k);
  }
  return true;
}

bool stdin_is_terminal() {
#if defined(_WIN32)
  return _isatty(0) != 0;
#else
  return isatty(0) != 0;
#endif
}

void set_binary_mode() {
#if defined(_WIN32)
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
#endif
}

void widen_output_pipe() {
#if defined(__linux__) && defined(F_SETPIPE_SZ)
  // What an unprivileged process may ask for by default.
  constexpr int kPipeRoom = 1024 * 1024;
  struct stat st {};
  if (fstat(1, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  if (fcntl(1, F_GETPIPE_SZ) >= kPipeRoom) return;
  [[maybe_unused]] const int ignored = fcntl(1, F_SETPIPE_SZ, kPipeRoom);
#endif
}

}  // namespace zcat
