// Loading an implementation of zlib's inflate calls into a namespace of its
// own and resolving its calls by name and symbol version.
#include "tests/zlib/zlib_api.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#ifndef TARROW_ZLIB_CANDIDATE
#define TARROW_ZLIB_CANDIDATE "libtarrow-zlib.so.1"
#endif

namespace zlib_test {
namespace {

// The version node of each name in Debian's libz.so.1 (objdump -T), none
// for the base version.
struct Entry {
  const char* name;
  const char* version;
  void (*store)(ZlibApi&, void*);
};

#define ENTRY(fn, version) \
  {#fn, version, [](ZlibApi& api, void* p) { api.fn = reinterpret_cast<decltype(api.fn)>(p); }}
const Entry kEntries[] = {
    ENTRY(inflateInit_, nullptr),
    ENTRY(inflateInit2_, nullptr),
    ENTRY(inflate, nullptr),
    ENTRY(inflateEnd, nullptr),
    ENTRY(inflateReset, nullptr),
    ENTRY(inflateReset2, "ZLIB_1.2.3.4"),
    ENTRY(inflateResetKeep, "ZLIB_1.2.5.2"),
    ENTRY(inflateSetDictionary, nullptr),
    ENTRY(inflateGetDictionary, "ZLIB_1.2.7.1"),
    ENTRY(inflateSync, nullptr),
    ENTRY(inflateSyncPoint, nullptr),
    ENTRY(inflateCopy, "ZLIB_1.2.0"),
    ENTRY(inflateGetHeader, "ZLIB_1.2.2"),
    ENTRY(inflatePrime, "ZLIB_1.2.2.4"),
    ENTRY(inflateMark, "ZLIB_1.2.3.4"),
    ENTRY(inflateUndermine, "ZLIB_1.2.3.3"),
    ENTRY(inflateValidate, "ZLIB_1.2.9"),
    ENTRY(inflateCodesUsed, "ZLIB_1.2.9"),
    ENTRY(uncompress, nullptr),
    ENTRY(uncompress2, "ZLIB_1.2.9"),
    ENTRY(inflateBackInit_, "ZLIB_1.2.0"),
    ENTRY(inflateBack, "ZLIB_1.2.0"),
    ENTRY(inflateBackEnd, "ZLIB_1.2.0"),
    ENTRY(crc32, nullptr),
    ENTRY(crc32_z, "ZLIB_1.2.9"),
    ENTRY(adler32, nullptr),
    ENTRY(adler32_z, "ZLIB_1.2.9"),
    ENTRY(crc32_combine, "ZLIB_1.2.2"),
    ENTRY(adler32_combine, "ZLIB_1.2.2"),
    ENTRY(crc32_combine64, "ZLIB_1.2.3.3"),
    ENTRY(adler32_combine64, "ZLIB_1.2.3.3"),
};
#undef ENTRY

// The oldest names carry the base version (none of a node's); they are looked
// up without one.
bool unversioned(const char* version) { return version == nullptr; }

void* open_library(const std::string& path, Loading loading) {
  void* handle = loading == Loading::separate
                     ? dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL)
                     : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load " + path + ": " + (why ? why : "?"));
  }
  return handle;
}

// The file that defines `address`, to check that a call was not found in a
// library that `handle` merely depends on.
std::string defining_file(void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

ZlibApi resolve(void* handle, const std::string& path, const std::string& name) {
  ZlibApi api;
  api.name = name;
  std::string home;
  for (const Entry& e : kEntries) {
    void* address = unversioned(e.version) ? dlsym(handle, e.name)
                                            : dlvsym(handle, e.name, e.version);
    if (address == nullptr) {
      throw std::runtime_error(path + " has no " + e.name +
                               (unversioned(e.version) ? "" : std::string("@") + e.version));
    }
    const std::string file = defining_file(address);
    if (home.empty()) home = file;
    if (file != home) {
      throw std::runtime_error(path + ": " + e.name + " comes from " + file + ", not " + home);
    }
    e.store(api, address);
  }
  api.file = home;
  return api;
}

}  // namespace

Loading default_loading() {
#if defined(__SANITIZE_ADDRESS__)
  return Loading::beside;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return Loading::beside;
#else
  return Loading::separate;
#endif
#else
  return Loading::separate;
#endif
}

const ZlibApi& load_zlib_api(const std::string& path, const std::string& name, Loading loading) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<ZlibApi>> loaded;
  std::lock_guard lock(mutex);
  auto& slot = loaded[{path, name}];
  if (!slot) slot = std::make_unique<ZlibApi>(resolve(open_library(path, loading), path, name));
  return *slot;
}

std::string candidate_path() {
  const char* env = std::getenv("TARROW_ZLIB_CANDIDATE");
  return env != nullptr && *env != '\0' ? env : TARROW_ZLIB_CANDIDATE;
}

const ZlibApi& reference_api() { return load_zlib_api("libz.so.1", "zlib"); }

const ZlibApi& candidate_api() { return load_zlib_api(candidate_path(), "tarrow"); }

}  // namespace zlib_test
