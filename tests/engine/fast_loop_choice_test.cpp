// The automatic choice of the fast loop: the BMI2 copy exactly where the
// processor has BMI1 and BMI2, as the compiler's own probe reports them.
#include <gtest/gtest.h>

#include "inflate/fast/fast_decoder.h"

using namespace tarrow;

namespace {

// Puts back the loop that this run of the suites was started on.
class FastLoopChoice : public testing::Test {
 protected:
  ~FastLoopChoice() override { zip_select_fast_loop(started_on_); }

 private:
  ZipFastLoop started_on_ = zip_fast_loop();
};

TEST_F(FastLoopChoice, AutoTakesBmi2ExactlyWhereTheProcessorHasIt) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  const bool processor_has_bmi2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
#else
  const bool processor_has_bmi2 = false;
#endif
  const bool bmi2_loop = zip_select_fast_loop(ZipFastLoop::kBmi2);
  if (!bmi2_loop && processor_has_bmi2) GTEST_SKIP() << "this build has the generic loop only";
  EXPECT_EQ(bmi2_loop, processor_has_bmi2);

  ASSERT_TRUE(zip_select_fast_loop(ZipFastLoop::kAuto));
  EXPECT_EQ(zip_fast_loop(), processor_has_bmi2 ? ZipFastLoop::kBmi2 : ZipFastLoop::kGeneric);
}

}  // namespace
