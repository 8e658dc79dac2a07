// Runs a program as a whole process and measures it from outside: its wall
// time, its peak resident memory (from wait4's resource usage) and what it
// printed on standard output.
#pragma once

#include <string>
#include <vector>

struct ProcessRun {
  double wall_ms = 0;
  double peak_rss_mib = 0;
  int exit_code = -1;  // -1: killed by a signal or never started
  std::string output;  // standard output; standard error goes to /dev/null
};

// How the child is started: spawned, for its time, which then holds nothing
// of the caller's size; forked, for its peak memory, which wait4 then does
// not mix with the caller's peak (only with what the caller has resident).
enum class Start { kSpawn, kFork };

// Starts argv[0] with the arguments argv[1..] (no shell; the process inherits
// the caller's processor affinity) and waits for it. Throws std::runtime_error
// when it cannot be started.
ProcessRun run_process(const std::vector<std::string>& argv, Start how = Start::kSpawn);
