// DOS-style directory and process services on POSIX (see dosdir.h).
#include "platform/dosdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dosfile.h"

static int RealOpenAt(int dirfd, const char* name, int flags, mode_t mode) {
  return ::openat(dirfd, name, flags, mode);
}
int (*DirOpenAt)(int dirfd, const char* name, int flags, mode_t mode) = RealOpenAt;

// ---- directories -----------------------------------------------------------

int DosOpenDirectory(const char* name) {
  std::string path = DosPath(name);
  const char* where = path.empty() ? "." : path.c_str();
  return DirOpenAt(AT_FDCWD, where, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

int DosOpenDirectoryAt(int dirfd, const char* name) {
  return DirOpenAt(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Order of making: the modification time, then the name.  A file written
// once was last changed when it was made; an export stamps what it makes
// with times rising in its own order (DosStampOrder), so that an import
// lists them in that order even when the clock did not tick in between.
struct MadeAt {
  long long sec, nsec;
  bool operator<(const MadeAt& o) const { return sec != o.sec ? sec < o.sec : nsec < o.nsec; }
};

static DosEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return dos_file;
  if (S_ISDIR(mode)) return dos_directory;
  if (S_ISLNK(mode)) return dos_link;
  return dos_other;
}

bool DosListDirectory(int dirfd, std::vector<DosDirEntry>* entries) {
  entries->clear();
  int copy = ::dup(dirfd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  std::vector<std::pair<MadeAt, DosDirEntry>> found;
  errno = 0;
  while (struct dirent* d = ::readdir(dir)) {
    if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
    struct stat st;
    MadeAt when{0, 0};
    DosEntryKind kind = dos_other;
    off_t size = 0;
    if (::fstatat(dirfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      kind = KindOf(st.st_mode);
      when = MadeAt{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      size = st.st_size;
    }
    found.push_back({when, DosDirEntry{d->d_name, kind, size}});
    errno = 0;
  }
  int read_errno = errno;
  ::closedir(dir);
  if (read_errno != 0) {
    errno = read_errno;
    return false;
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first < b.first || b.first < a.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  for (auto& f : found) entries->push_back(std::move(f.second));
  return true;
}

int DosMakeDirectoryAt(int dirfd, const char* name) {
  if (::mkdirat(dirfd, name, 0777) != 0 && errno != EEXIST) return -1;
  return DosOpenDirectoryAt(dirfd, name);
}

int DosCreateFileAt(int dirfd, const char* name) {
  return DirOpenAt(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int DosOpenFileAt(int dirfd, const char* name) {
  return DirOpenAt(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
}

static struct timespec stamp_base = {0, 0};  // the time of the first stamp
static long long stamps = 0;                 // stamps given since

void DosStartStamps() {
  ::clock_gettime(CLOCK_REALTIME, &stamp_base);
  stamps = 0;
}

void DosStampOrder(int fd) {
  long long ns = stamp_base.tv_nsec + stamps++;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = stamp_base.tv_sec + ns / 1000000000;
  times[1].tv_nsec = ns % 1000000000;
  ::futimens(fd, times);
}

bool DosFileIdentity(int fd, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

bool DosWriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = sys.write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool DosReadAll(int fd, std::string* bytes, size_t limit) {
  bytes->clear();
  char chunk[16384];
  while (bytes->size() < limit) {
    ssize_t got = sys.read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  if (bytes->size() > limit) bytes->resize(limit);
  return true;
}

// ---- processes -------------------------------------------------------------

static bool IsProgram(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const char* name, bool beside_program_first) {
  if (beside_program_first) {
    std::string dir = ProgramDirectory();
    if (!dir.empty() && IsProgram(dir + "/" + name)) return dir + "/" + name;
  }
  const char* path = std::getenv("PATH");
  std::string parts = path ? path : "";
  size_t start = 0;
  while (start <= parts.size()) {
    size_t end = parts.find(':', start);
    if (end == std::string::npos) end = parts.size();
    std::string dir = parts.substr(start, end - start);
    // Only absolute parts: an empty or relative part would be the current
    // directory, where anybody's file of that name could be waiting.
    if (!dir.empty() && dir[0] == '/' && IsProgram(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return "";
}

static std::vector<char*> ArgVector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

static int RealExec(const char* path, const std::vector<std::string>& args) {
  std::vector<char*> argv = ArgVector(args);
  return ::execv(path, argv.data());
}
int (*ProcessExec)(const char* path, const std::vector<std::string>& args) = RealExec;

// ---- the printer -----------------------------------------------------------

static std::string SpoolerPath() {
  std::string found = FindProgram("lpr", false);
  return found.empty() ? FindProgram("lp", false) : found;
}

bool PrinterReady() { return !SpoolerPath().empty(); }

static pid_t spooler_pid = -1;  // the spooler being fed, -1 when none

int PrinterOpen() {
  std::string path = SpoolerPath();
  if (path.empty()) return -1;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::string name = path.substr(path.rfind('/') + 1);
  std::vector<char*> argv = ArgVector({name});
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  if (pid == 0) {
    // The spooler: its input is the pipe; what it says goes nowhere, so
    // that it never writes over the shell's screen.
    int nowhere = ::open("/dev/null", O_RDWR);
    ::dup2(ends[0], 0);
    if (nowhere >= 0) {
      ::dup2(nowhere, 1);
      ::dup2(nowhere, 2);
    }
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[0]);
  spooler_pid = pid;
  // A spooler that ends early makes a write fail (EPIPE), not the shell die.
  ::signal(SIGPIPE, SIG_IGN);
  return ends[1];
}

bool PrinterClose(int fd) {
  bool ok = ::close(fd) == 0;
  if (spooler_pid < 0) return false;
  int status = 0;
  while (::waitpid(spooler_pid, &status, 0) < 0 && errno == EINTR) {
  }
  spooler_pid = -1;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
