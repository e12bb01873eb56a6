// What the benchmarks of ZUB_UTIL measure themselves against: a plain copy
// of a file into a new one, synced, as cp and one sync would do it.
#ifndef ZUB_BENCH_BENCH_FILES_H
#define ZUB_BENCH_BENCH_FILES_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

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
