// A process started and waited for with wait4: the wall time runs from just
// before the start to the return of wait4, so it holds the process's start,
// run and exit. Timed runs are spawned: the child shares this process's
// memory until its exec, so nothing of this process's size is timed, where
// a fork would copy its page tables first. But then the kernel counts this
// process's peak memory as the child's, so the memory is measured on a
// forked run, whose copy holds only what this process has resident.
#include "bench/process_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

constexpr double kKibPerMib = 1024;

// Reads the pipe until the child closes its end.
std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// Standard output to the pipe's write end, standard error to /dev/null, and
// the pipe's read end closed in the child.
class ChildFiles {
 public:
  explicit ChildFiles(const int pipe_fds[2]) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addclose(&actions_, pipe_fds[0]);
    posix_spawn_file_actions_adddup2(&actions_, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions_, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  ~ChildFiles() { posix_spawn_file_actions_destroy(&actions_); }
  ChildFiles(const ChildFiles&) = delete;
  ChildFiles& operator=(const ChildFiles&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

[[noreturn]] void exec_child(const std::vector<std::string>& argv, int out_fd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(out_fd, STDOUT_FILENO);
  if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

namespace {

// Starts the child with its standard output on the pipe; -1 when it cannot
// be started.
pid_t start_child(const std::vector<std::string>& argv, const int fds[2], Start how) {
  if (how == Start::kFork) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      exec_child(argv, fds[1]);
    }
    return pid;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const ChildFiles files(fds);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], files.get(), nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

ProcessRun run_process(const std::vector<std::string>& argv, Start how) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_child(argv, fds, how);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  ProcessRun run;
  run.output = read_all(fds[0]);
  close(fds[0]);

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  run.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / kKibPerMib;  // Linux: KiB
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.exit_code == 127) throw std::runtime_error("cannot start " + argv[0]);
  return run;
}
