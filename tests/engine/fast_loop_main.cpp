// The engine test binaries' main: GoogleTest's, plus --fast-loop=generic,
// bmi2 or auto (the default), the fast loop that every default decode of the
// run takes, so that CTest runs the suites once on each loop.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "inflate/fast/fast_decoder.h"

using namespace tarrow;

namespace {

constexpr const char* kOption = "--fast-loop=";

struct NamedLoop {
  const char* name;
  ZipFastLoop loop;
};
constexpr NamedLoop kLoops[] = {
    {"auto", ZipFastLoop::kAuto}, {"generic", ZipFastLoop::kGeneric}, {"bmi2", ZipFastLoop::kBmi2}};

// Selects the loop that arg names; false for an unknown name or a loop that
// this build or processor lacks.
bool select_loop(const char* name) {
  for (const NamedLoop& named : kLoops) {
    if (std::strcmp(name, named.name) != 0) continue;
    if (!zip_select_fast_loop(named.loop)) return false;
    // The switch must have taken: a run meant for one loop never runs the other.
    return named.loop == ZipFastLoop::kAuto || zip_fast_loop() == named.loop;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOption, std::strlen(kOption)) != 0) continue;
    if (!select_loop(argv[i] + std::strlen(kOption))) {
      std::cerr << "no fast loop " << argv[i] << " in this build or on this processor\n";
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
