// What the benchmarks share: a scratch directory of their own, ZUB_UTIL
// run beside the benchmark, and what the benchmarks of ZUB_UTIL measure
// themselves against: a plain copy of a file into a new one, synced, as cp
// and one sync would do it.
#ifndef ZUB_BENCH_BENCH_FILES_H
#define ZUB_BENCH_BENCH_FILES_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/format.h"

extern char** environ;

// A directory of the benchmark's own, made under /tmp at its first use:
// /tmp/zub_<name>_bench_XXXXXX.
inline const std::string& BenchScratchDir(const char* name) {
  static std::string dir;
  if (dir.empty()) {
    std::string pattern = std::string("/tmp/zub_") + name + "_bench_XXXXXX";
    dir = ::mkdtemp(pattern.data());
  }
  return dir;
}

// ZUB_UTIL beside this program's directory: build/util/ZUB_UTIL.
inline std::string UtilPath() { return ProgramDirectory() + "/../util/ZUB_UTIL"; }

// Runs ZUB_UTIL `operation` FROM ITEM TO (/export or /import), its output
// going nowhere; whether it ended with status 0.
inline bool RunUtil(const char* operation, const std::string& from, handle item, const std::string& to) {
  std::string util = UtilPath(), h = std::to_string(item.block) + "." + std::to_string(item.ob);
  std::vector<char*> args = {util.data(), const_cast<char*>(operation), const_cast<char*>(from.c_str()),
                             h.data(), const_cast<char*>(to.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int failed = posix_spawn(&pid, util.c_str(), &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  return !failed && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Copies `from` into `to` (made anew) in 64 KB pieces and syncs the copy;
// returns the seconds it took.
inline double CopyAndSyncSeconds(const std::string& from, const std::string& to) {
  auto start = std::chrono::steady_clock::now();
  ::unlink(to.c_str());
  int in = ::open(from.c_str(), O_RDONLY);
  int copy = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  std::vector<char> block(1 << 16);
  for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;)
    if (::write(copy, block.data(), static_cast<size_t>(got)) != got) break;
  ::fdatasync(copy);
  ::close(copy);
  ::close(in);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif  // ZUB_BENCH_BENCH_FILES_H
