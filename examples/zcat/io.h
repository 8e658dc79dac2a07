// tarrow-zcat's input and output: a file (or standard input) mapped whole
// where the system allows it, read in pieces elsewhere, and standard output
// written with the system's calls, no stdio buffer between.
#ifndef TARROW_ZCAT_IO_H
#define TARROW_ZCAT_IO_H

#include <cstddef>

namespace zcat {

// 256 KiB each way. Against 64 KiB: a quarter of the steps, and so of each
// step's fixed work (the last 32 KiB of output copied into the window, the
// spill and the careful symbols at the buffers' ends). Against 1 MiB: the
// buffers and the window stay in the second-level cache between the read,
// the decode and the checksum, and a small file's run takes a quarter of the
// page faults (1 MiB buffers were 25 % slower on packed, 2 MB).
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

// The output buffer that the decode steps fill.
extern unsigned char out_buf[kBufferSize];

// One input: data[pos..len) not yet taken; eof once the file has ended.
// data is the read buffer, or the whole of a regular file mapped into
// memory (then eof from the start).
struct Input {
  int fd = -1;
  const char* name = nullptr;
  bool standard_input = false;
  const unsigned char* data = nullptr;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool eof = false;
  bool failed = false;  // a read failed; read_error holds its errno
  int read_error = 0;
  bool mapped = false;
  std::size_t released = 0;  // of a mapped file: the bytes before it are given back

  // Opens path ("-": standard input) and maps it where it can; false with
  // errno set if it cannot be opened.
  bool open(const char* path);
  // Gives back the mapping and closes the file (standard input stays open).
  void close();
  // True if the file is a directory, which is skipped.
  bool is_directory() const;

  // Gives back the pages of a mapped file that the decode has passed, so
  // that the program's memory does not grow with the file.
  void release();
  // Reads more behind what is left, which moves to the buffer's start.
  void fill();
  // Makes at least n bytes available where the file has them.
  void want(std::size_t n) {
    while (len - pos < n && !eof) fill();
  }
  std::size_t left() const { return len - pos; }

 private:
  void map();
};

// Writes data[0..n) to standard output whole, in as many writes as the
// device takes; false (errno set) if it cannot.
bool write_out(const unsigned char* data, std::size_t n);

// True if standard input is a terminal.
bool stdin_is_terminal();

// Sets standard input and output to binary where the system has text modes.
void set_binary_mode();

// Where standard output is a pipe the system lets grow, gives it room for
// a megabyte, so that the reader is woken once per megabyte rather than
// once per 64 KiB. Changes nothing where it cannot.
void widen_output_pipe();

}  // namespace zcat

#endif
