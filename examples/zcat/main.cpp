// tarrow-zcat: decodes gzip, zlib or raw DEFLATE files (or standard input)
// to standard output, in order, with zcat's conventions, through the
// streaming calls of tarrow.h. Fixed buffers (a regular file mapped and
// given back as it is passed) keep its memory the same for any size of
// file. With -T other than 1, a mapped file of 1 MiB or more goes to
// tarrow_decompress_parallel instead. It uses the C interface alone, as a
// program built against the installed library would.
//
// Without a format the first bytes tell: 1f 8b is gzip, a valid zlib header
// is zlib. gzip members that follow each other decode as one output, as
// gzip -dc does. A file that cannot be read or does not decode is reported
// on standard error, and the files after it still decode (gzip -dc stops at
// damaged data; here the other files are still wanted).
//
// Exit status, as gzip's: 0 when every file decoded and checked; 1 for an
// error (unreadable file, invalid, truncated or mismatching data, a wrong
// command line, output that cannot be written); 2 for a warning only
// (garbage after the data, a directory skipped). An error outranks a warning.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode.h"
#include "io.h"
#include "tarrow.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitWarning = 2;

const char* const kUsage = "usage: tarrow-zcat [-cdfhtV] [-T N] [--gzip|--zlib|--raw] [FILE]...\n";

// The most threads -T takes: more than any machine this runs on has.
constexpr unsigned long kMaxThreads = 1024;

const char* const kHelp =
    "Decodes each FILE (none or -: standard input) to standard output, in order.\n"
    "The first bytes tell gzip (members in a row) from zlib, unless a format is given.\n"
    "\n"
    "  --gzip, --zlib, --raw  the format of every FILE\n"
    "  -f, --force            pass data that is not compressed through unchanged\n"
    "  -t, --test             check the files, write nothing\n"
    "  -T N, --threads N      decode a regular file of 1 MiB or more on N threads\n"
    "                         (0: all processors); without -T, files of 8 MiB\n"
    "                         or more use all processors; pipes use one\n"
    "  -c, -d                 accepted and ignored, as by gzip -dc\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "Exit status: 0 all decoded, 1 an error, 2 a warning (trailing garbage ignored).\n";

// What the command line asks for.
struct Command {
  zcat::Options options;
  std::vector<const char*> files;
  bool help = false;
  bool version = false;
};

int usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "tarrow-zcat: %s: %s\n%s", what, arg, kUsage);
  return kExitError;
}

// The N of -T N; false if it is not a number up to kMaxThreads.
bool set_threads(zcat::Options& o, const char* n) {
  if (n == nullptr || *n < '0' || *n > '9') return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(n, &end, 10);
  if (*end != '\0' || value > kMaxThreads) return false;
  o.threads = static_cast<unsigned>(value);
  o.threads_given = true;
  return true;
}

// A long option, with the argument after it for --threads; nullptr, or
// what is wrong with it.
const char* long_option(Command& c, const char* a, const char* next, int* taken) {
  if (std::strncmp(a, "--threads", 9) == 0 && (a[9] == '\0' || a[9] == '=')) {
    const char* n = a[9] == '=' ? a + 10 : next;
    *taken = a[9] == '=' ? 0 : 1;
    return set_threads(c.options, n) ? nullptr : "--threads takes a number up to 1024";
  }
  static constexpr struct {
    const char* name;
    tarrow_format format;
  } kFormats[] = {{"--gzip", TARROW_GZIP}, {"--zlib", TARROW_ZLIB}, {"--raw", TARROW_RAW}};
  for (const auto& f : kFormats) {
    if (std::strcmp(a, f.name) != 0) continue;
    if (c.options.format_given) return "one format only";
    c.options.format_given = true;
    c.options.format = f.format;
    return nullptr;
  }
  const struct {
    const char* name;
    bool* flag;
  } flags[] = {{"--force", &c.options.force},
               {"--test", &c.options.test},
               {"--help", &c.help},
               {"--version", &c.version}};
  for (const auto& f : flags) {
    if (std::strcmp(a, f.name) != 0) continue;
    *f.flag = true;
    return nullptr;
  }
  return "unknown option";
}

// One letter of a group such as -tf; false if there is no such option.
bool short_option(Command& c, char letter) {
  switch (letter) {
    case 'c':
    case 'd':
      return true;
    case 'f':
      return c.options.force = true;
    case 't':
      return c.options.test = true;
    case 'h':
      return c.help = true;
    case 'V':
      return c.version = true;
    default:
      return false;
  }
}

// Reads the command line into c; 0, or the exit status of a wrong one.
int parse(int argc, char** argv, Command& c) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options_end || a[0] != '-' || a[1] == '\0') {
      c.files.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      options_end = true;
    } else if (a[1] == '-') {
      int taken = 0;
      if (const char* wrong = long_option(c, a, argv[i + 1], &taken)) return usage_error(wrong, a);
      i += taken;
    } else {
      for (const char* p = a + 1; *p != '\0'; ++p) {
        if (*p == 'T') {
          // -T4, or -T 4
          const char* n = p[1] != '\0' ? p + 1 : argv[++i];
          if (!set_threads(c.options, n)) return usage_error("-T takes a number up to 1024", a);
          break;
        }
        if (!short_option(c, *p)) return usage_error("unknown option", a);
      }
    }
  }
  if (c.files.empty()) c.files.push_back("-");
  return 0;
}

// The worse of two exit statuses: an error outranks a warning.
int worse(int a, int b) {
  if (a == kExitError || b == kExitError) return kExitError;
  return a == kExitWarning || b == kExitWarning ? kExitWarning : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Command c;
  if (const int status = parse(argc, argv, c)) return status;
  if (c.help) return std::fputs(kUsage, stdout), std::fputs(kHelp, stdout), kExitOk;
  if (c.version) return std::printf("tarrow-zcat %s\n", tarrow_version()), kExitOk;
  zcat::set_binary_mode();
  zcat::widen_output_pipe();
  tarrow_decoder* d = tarrow_decoder_new();
  if (d == nullptr) {
    std::fprintf(stderr, "tarrow-zcat: %s\n", tarrow_status_text(TARROW_NO_MEMORY));
    return kExitError;
  }
  int status = kExitOk;
  for (const char* path : c.files) {
    // Compressed data typed at a terminal is a mistake, not an input.
    if (std::strcmp(path, "-") == 0 && !c.options.force && zcat::stdin_is_terminal()) {
      std::fputs(
          "tarrow-zcat: compressed data not read from a terminal. Use -f to force decompression.\n"
          "For help, type: tarrow-zcat -h\n",
          stderr);
      status = kExitError;
      break;
    }
    zcat::Input in;
    if (!in.open(path)) {
      std::fprintf(stderr, "tarrow-zcat: %s: %s\n", path, std::strerror(errno));
      status = kExitError;
      continue;
    }
    zcat::Outcome outcome = zcat::Outcome::warning;
    if (in.is_directory()) {
      std::fprintf(stderr, "tarrow-zcat: %s is a directory -- ignored\n", path);
    } else {
      outcome = zcat::decode_file(d, c.options, in);
    }
    in.close();
    if (outcome == zcat::Outcome::output_failed) {
      status = kExitError;
      break;
    }
    status = worse(status, outcome == zcat::Outcome::error     ? kExitError
                           : outcome == zcat::Outcome::warning ? kExitWarning
                                                               : kExitOk);
  }
  tarrow_decoder_free(d);
  return status;
}
