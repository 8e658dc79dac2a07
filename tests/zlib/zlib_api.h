// One implementation of zlib's inflate calls and checksums, loaded from a
// shared library by path and reached through a table of function pointers, so
// that two implementations (Debian's libz.so.1 and libtarrow-zlib) can run
// side by side in one process. Each name is looked up with the symbol version
// that Debian's zlib gives it, as programs linked against zlib ask for it.
#pragma once

#include <zlib.h>

#include <string>

namespace zlib_test {

struct ZlibApi {
  decltype(&::inflateInit_) inflateInit_ = nullptr;
  decltype(&::inflateInit2_) inflateInit2_ = nullptr;
  decltype(&::inflate) inflate = nullptr;
  decltype(&::inflateEnd) inflateEnd = nullptr;
  decltype(&::inflateReset) inflateReset = nullptr;
  decltype(&::inflateReset2) inflateReset2 = nullptr;
  decltype(&::inflateResetKeep) inflateResetKeep = nullptr;
  decltype(&::inflateSetDictionary) inflateSetDictionary = nullptr;
  decltype(&::inflateGetDictionary) inflateGetDictionary = nullptr;
  decltype(&::inflateSync) inflateSync = nullptr;
  decltype(&::inflateSyncPoint) inflateSyncPoint = nullptr;
  decltype(&::inflateCopy) inflateCopy = nullptr;
  decltype(&::inflateGetHeader) inflateGetHeader = nullptr;
  decltype(&::inflatePrime) inflatePrime = nullptr;
  decltype(&::inflateMark) inflateMark = nullptr;
  decltype(&::inflateUndermine) inflateUndermine = nullptr;
  decltype(&::inflateValidate) inflateValidate = nullptr;
  decltype(&::inflateCodesUsed) inflateCodesUsed = nullptr;
  decltype(&::uncompress) uncompress = nullptr;
  decltype(&::uncompress2) uncompress2 = nullptr;
  decltype(&::inflateBackInit_) inflateBackInit_ = nullptr;
  decltype(&::inflateBack) inflateBack = nullptr;
  decltype(&::inflateBackEnd) inflateBackEnd = nullptr;
  decltype(&::crc32) crc32 = nullptr;
  decltype(&::crc32_z) crc32_z = nullptr;
  decltype(&::adler32) adler32 = nullptr;
  decltype(&::adler32_z) adler32_z = nullptr;
  decltype(&::crc32_combine) crc32_combine = nullptr;
  decltype(&::adler32_combine) adler32_combine = nullptr;
  // The 64-bit offset forms; z_off64_t is a long on the 64-bit Linux builds.
  decltype(&::crc32_combine) crc32_combine64 = nullptr;
  decltype(&::adler32_combine) adler32_combine64 = nullptr;

  std::string name;  // for messages: "zlib" or "tarrow"
  std::string file;  // the file that the calls were found in
};

// How the second library is loaded. `separate`: each library in a link-map
// namespace of its own (dlmopen), so neither sees the other's or the
// process's names. `beside`: the reference is the zlib that the process links,
// the candidate is dlopen'ed with RTLD_LOCAL; the sanitizer builds use it,
// since their runtime cannot be loaded a second time into a new namespace.
enum class Loading { separate, beside };

Loading default_loading();

// Loads the library at `path` ("libz.so.1" for the system's zlib) and resolves
// every call, checking that each one comes from that library itself. Throws
// std::runtime_error naming the first call that cannot be found. Each path is
// loaded once per process; later calls return the same table.
const ZlibApi& load_zlib_api(const std::string& path, const std::string& name,
                             Loading loading = default_loading());

// The system's zlib and the candidate named by the environment variable
// TARROW_ZLIB_CANDIDATE (or, without it, the path the build gave).
const ZlibApi& reference_api();
const ZlibApi& candidate_api();
std::string candidate_path();

}  // namespace zlib_test
