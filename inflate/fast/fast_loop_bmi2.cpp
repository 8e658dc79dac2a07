// The fast loop compiled with BMI2 (this file alone is built with -mbmi2).
#include "inflate/fast/fast_loop.h"

namespace tarrow {

[[gnu::aligned(64)]] fast_loop::LoopStop fast_loop::run_bmi2(LoopState& st,
                                                             const LoopTables& tables) {
  return run_for_tables(st, tables);
}

[[gnu::aligned(64)]] fast_loop::LoopStop fast_loop::run_bmi2_fixed(LoopState& st,
                                                                   const LoopTables& tables) {
  return run_fixed(st, tables);
}

}  // namespace tarrow
