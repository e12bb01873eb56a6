// DOS-style file services on POSIX, and code page 437.
//
// Owns the system-call table `sys` (tests replace entries to make calls fail
// or come up short), the mapping of DOS names to POSIX paths, and the code
// page 437 tables used by the presenter and by text-mode files.
#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

static int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

static const SysCalls kRealCalls = {RealOpen,    ::read,  ::write,     ::lseek,  ::fdatasync,
                                    ::close,     ::ftruncate, ::unlink, ::link,   ::rename};
SysCalls sys = kRealCalls;

void SysCallsReset() { sys = kRealCalls; }

// ---- fault injection ---------------------------------------------------------

static bool faults_on = false;
static DosFaultKind fault_kind = fault_write;
static long fault_at = 0;       // the call of fault_kind that fails, 0 none
static int fault_error = 0;
static bool fault_given = false;
static bool fault_and_after = false;
static long faults_seen[3];
static bool lose_writes = false;  // a failed sync undoes the file's writes since its last sync

// What a write or truncation replaced, to be put back when the sync that
// should have made it durable fails (DosFaultsLoseWrites).
struct Replaced {
  int fd;
  off_t at;                  // where `bytes` lay
  std::vector<char> bytes;   // the file's bytes there before
  off_t length;              // the file's length before
};
static std::vector<Replaced> unsynced;

void DosFaultsStart(DosFaultKind kind, long n, int error, bool and_after) {
  faults_on = true;
  lose_writes = false;
  unsynced.clear();
  fault_and_after = and_after;
  fault_kind = kind;
  fault_at = n;
  fault_error = error;
  fault_given = false;
  for (long& seen : faults_seen) seen = 0;
}

long DosFaultsSeen(DosFaultKind kind) { return faults_seen[kind]; }
bool DosFaultHappened() { return fault_given; }
void DosFaultsStop() {
  faults_on = false;
  lose_writes = false;
  unsynced.clear();
}
void DosFaultsLoseWrites() { lose_writes = true; }

static off_t RealLength(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Keeps what [at, at + n) of fd holds now, before it is written over.
static void KeepReplaced(int fd, off_t at, off_t n) {
  if (!faults_on || !lose_writes) return;
  Replaced r{fd, at, {}, RealLength(fd)};
  if (r.length < 0) return;
  off_t end = std::min(at + n, r.length);
  if (end > at) {
    r.bytes.resize(static_cast<size_t>(end - at));
    ssize_t got = ::pread(fd, r.bytes.data(), r.bytes.size(), at);
    r.bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  unsynced.push_back(std::move(r));
}

static void ForgetUnsynced(int fd) {
  std::erase_if(unsynced, [fd](const Replaced& r) { return r.fd == fd; });
}

// The sync of fd failed: its writes since the last good sync are gone.
static void LoseUnsynced(int fd) {
  for (size_t i = unsynced.size(); i-- > 0;) {
    const Replaced& r = unsynced[i];
    if (r.fd != fd) continue;
    if (!r.bytes.empty()) (void)!::pwrite(fd, r.bytes.data(), r.bytes.size(), r.at);
    (void)!::ftruncate(fd, r.length);
  }
  ForgetUnsynced(fd);
}

// Counts a call of `kind`; true (errno set) when it is the one to fail.
static bool FaultNow(DosFaultKind kind) {
  if (!faults_on) return false;
  faults_seen[kind]++;
  if (kind != fault_kind || fault_at == 0) return false;
  if (faults_seen[kind] != fault_at && !(fault_and_after && faults_seen[kind] > fault_at)) return false;
  fault_given = true;
  errno = fault_error;
  return true;
}

static bool WriteExtends(int fd, size_t n, off_t where) {
  struct stat st;
  return fstat(fd, &st) == 0 && where + static_cast<off_t>(n) > st.st_size;
}

// Whether a planned fault stops this write (counted as a write, and as an
// extension when it makes the file longer).
static bool WriteFaults(int fd, size_t n, off_t where) {
  if (!faults_on) return false;
  bool failed = FaultNow(fault_write);
  if (WriteExtends(fd, n, where) && FaultNow(fault_extend)) failed = true;
  return failed;
}

// ---- names ----------------------------------------------------------------

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string DosPath(const char* name) {
  std::string in = name ? name : "";
  std::string out;
  size_t i = 0;
  bool has_drive = in.size() >= 2 && in[1] == ':' &&
                   ((in[0] >= 'A' && in[0] <= 'Z') || (in[0] >= 'a' && in[0] <= 'z'));
  if (has_drive) {
    char letter = static_cast<char>(in[0] | 0x20);
    if (letter != 'c') {
      out = "/mnt/";
      out.push_back(letter);
    }
    i = 2;
    // "C:NAME" is NAME in the current directory; "C:\X" is /X.
    if (i < in.size() && !IsSeparator(in[i])) {
      if (letter == 'c') out.clear();
      else out += '/';
    }
  }
  for (; i < in.size(); i++) out += IsSeparator(in[i]) ? '/' : in[i];
  if (out.empty() && has_drive) out = "/";
  // "Accounts." names Accounts, as DOS reads it; "." and ".." stay.
  size_t part = out.find_last_of('/') + 1;  // 0 when there is no separator
  if (out.size() > part + 1 && out.back() == '.' && out.find_first_not_of('.', part) != std::string::npos)
    out.pop_back();
  return out;
}

bool DosIsOptionWord(const char* word) {
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  return std::strchr(word + 1, '/') == nullptr && std::strchr(word + 1, '\\') == nullptr;
}

// The extension: the text after the last dot that follows the last
// separator; null when there is no such dot.
static const char* FindExtension(const char* name) {
  const char* last_sep = nullptr;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') last_sep = p;
  const char* dot = std::strrchr(last_sep ? last_sep : name, '.');
  return dot ? dot + 1 : nullptr;
}

static bool IsZubExtension(const char* ext) {
  return std::toupper(static_cast<unsigned char>(ext[0])) == 'Z' &&
         std::toupper(static_cast<unsigned char>(ext[1])) == 'U' &&
         std::toupper(static_cast<unsigned char>(ext[2])) == 'B' && ext[3] == 0;
}

bool DosDataFileName(const char* typed, std::string* opened) {
  const char* ext = FindExtension(typed);
  if (ext && !IsZubExtension(ext)) return false;
  *opened = typed;
  if (!ext && !DosNonRegularKind(typed)) *opened += ".ZUB";
  return true;
}

static bool NameIsThere(const std::string& dos_name) {
  struct stat st;
  return lstat(DosPath(dos_name.c_str()).c_str(), &st) == 0;
}

// The extension of a file in directory `dir` named `stem` "." and some case
// of "ZUB", other than ZUB and zub: the first in byte order, "" when none.
static std::string OtherCaseOfExtension(const std::string& dir, const std::string& stem) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string best;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() != stem.size() + 4 || name.compare(0, stem.size(), stem) != 0) continue;
    if (name[stem.size()] != '.' || !IsZubExtension(name.c_str() + stem.size() + 1)) continue;
    std::string ext = name.substr(stem.size() + 1);
    if (best.empty() || ext < best) best = ext;
  }
  closedir(d);
  return best;
}

bool DosLookUpDataFile(const char* typed, std::string* opened) {
  if (!DosDataFileName(typed, opened)) return false;
  if (NameIsThere(*opened)) return true;
  // The extension is the last three characters now, in some case.
  std::string stem = opened->substr(0, opened->size() - 3);
  for (const char* ext : {"ZUB", "zub"}) {
    if (NameIsThere(stem + ext)) {
      *opened = stem + ext;
      return true;
    }
  }
  std::string path = DosPath((stem + "ZUB").c_str());
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string other = OtherCaseOfExtension(dir, base.substr(0, base.size() - 4));
  if (!other.empty()) *opened = stem + other;
  return true;
}

std::string DosFullPath(const char* name) {
  std::string path = DosPath(name);
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string full = cwd;
  if (full != "/") full += '/';
  return full + path;
}

// ---- binary files ----------------------------------------------------------

int DosOpen(const char* name, int flags, mode_t mode) {
  std::string path = DosPath(name);
  return sys.open(path.c_str(), flags | O_CLOEXEC, mode);
}

// With the real calls in the table, a positioned access is one pread or
// pwrite; a test that replaced read, write or lseek gets them called as
// before (seek, then read or write), so it sees every access.
static bool RealPositionedReads() { return sys.read == kRealCalls.read && sys.lseek == kRealCalls.lseek; }
static bool RealPositionedWrites() { return sys.write == kRealCalls.write && sys.lseek == kRealCalls.lseek; }

// ---- writes behind --------------------------------------------------------------

// The batch being written, and the files whose batches failed, each until
// it is told (DosFinishWrites) or closed.
struct Behind {
  int fd = -1;
  std::vector<DosWritePiece> pieces;
  bool start_writing = true;  // the stretch is started towards the disk after it
  std::thread writer;
  int error = 0;  // of the first write that failed, 0 none
  ~Behind() {
    if (writer.joinable()) writer.join();  // a program ending while it writes
  }
};
static Behind behind;
static std::map<int, int> failed_batches;  // file -> errno of its first failure

static ssize_t PutAll(int fd, const void* buf, size_t n, off_t where, bool positioned);

static void WriteBatch(Behind* batch) {
  off_t from = -1, to = -1;
  for (const DosWritePiece& piece : batch->pieces) {
    if (PutAll(batch->fd, piece.bytes, piece.length, piece.where, true) != static_cast<ssize_t>(piece.length)) {
      batch->error = errno ? errno : EIO;
      return;
    }
    if (from < 0 || piece.where < from) from = piece.where;
    to = std::max<off_t>(to, piece.where + static_cast<off_t>(piece.length));
  }
  if (from >= 0 && batch->start_writing) (void)::sync_file_range(batch->fd, from, to - from, SYNC_FILE_RANGE_WRITE);
}

static void NoteBatchFailure(int fd, int error) {
  failed_batches.emplace(fd, error);  // the first failure is the one told
}

// Waits for the batch of fd (of any file when fd is -1).
static void FinishBehind(int fd) {
  if (!behind.writer.joinable() || (fd >= 0 && behind.fd != fd)) return;
  behind.writer.join();
  if (behind.error) NoteBatchFailure(behind.fd, behind.error);
  behind.fd = -1;
  behind.error = 0;
  behind.pieces.clear();
}

void DosWriteBehind(int fd, const DosWritePiece* pieces, size_t count, bool start_writing) {
  FinishBehind(-1);
  if (faults_on || !RealPositionedWrites()) {
    for (size_t k = 0; k < count; k++) {
      if (DosWriteAt(fd, pieces[k].bytes, pieces[k].length, pieces[k].where) !=
          static_cast<ssize_t>(pieces[k].length)) {
        NoteBatchFailure(fd, errno ? errno : EIO);
        return;
      }
      if (start_writing) DosStartWriting(fd, pieces[k].where, static_cast<off_t>(pieces[k].length));
    }
    return;
  }
  behind.fd = fd;
  behind.pieces.assign(pieces, pieces + count);
  behind.start_writing = start_writing;
  try {
    behind.writer = std::thread(WriteBatch, &behind);
  } catch (const std::system_error&) {  // no thread to be had: written now
    WriteBatch(&behind);
    if (behind.error) NoteBatchFailure(fd, behind.error);
    behind.fd = -1;
    behind.error = 0;
  }
}

bool DosFinishWrites(int fd) {
  FinishBehind(fd);
  auto failed = failed_batches.find(fd);
  if (fd < 0 || failed == failed_batches.end()) return true;
  errno = failed->second;
  failed_batches.erase(failed);
  return false;
}

// ---- positioned access -----------------------------------------------------------

ssize_t DosReadAt(int fd, void* buf, size_t n, off_t where) {
  FinishBehind(fd);
  bool positioned = RealPositionedReads();
  if (!positioned && sys.lseek(fd, where, SEEK_SET) < 0) return -1;
  size_t done = 0;
  while (done < n) {
    char* into = static_cast<char*>(buf) + done;
    ssize_t got = positioned ? ::pread(fd, into, n - done, where + static_cast<off_t>(done))
                             : sys.read(fd, into, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done ? static_cast<ssize_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t DosWriteAt(int fd, const void* buf, size_t n, off_t where) {
  FinishBehind(fd);
  if (WriteFaults(fd, n, where)) return -1;
  KeepReplaced(fd, where, static_cast<off_t>(n));
  return PutAll(fd, buf, n, where, RealPositionedWrites());
}

// The writing itself: pwrite, or seek and the table's write.
static ssize_t PutAll(int fd, const void* buf, size_t n, off_t where, bool positioned) {
  if (!positioned && sys.lseek(fd, where, SEEK_SET) < 0) return -1;
  size_t done = 0;
  while (done < n) {
    const char* from = static_cast<const char*>(buf) + done;
    ssize_t put = positioned ? ::pwrite(fd, from, n - done, where + static_cast<off_t>(done))
                             : sys.write(fd, from, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<ssize_t>(done);
}

off_t DosFileLength(int fd) {
  FinishBehind(fd);
  return sys.lseek(fd, 0, SEEK_END);
}

int DosCommit(int fd) {
  FinishBehind(fd);
  if (FaultNow(fault_sync)) {
    int saved_errno = errno;
    if (lose_writes) LoseUnsynced(fd);
    errno = saved_errno;
    return -1;
  }
  auto failed = failed_batches.find(fd);
  if (failed != failed_batches.end()) {
    errno = failed->second;
    return -1;
  }
  int result = sys.fsync(fd);
  if (result == 0 && !unsynced.empty()) ForgetUnsynced(fd);
  return result;
}

int DosClose(int fd) {
  FinishBehind(fd);
  failed_batches.erase(fd);
  if (!unsynced.empty()) ForgetUnsynced(fd);
  return sys.close(fd);
}

int DosTruncate(int fd, off_t length) {
  FinishBehind(fd);
  if (faults_on && lose_writes) {
    off_t now = RealLength(fd);
    if (now > length) KeepReplaced(fd, length, now - length);
    else KeepReplaced(fd, now, 0);
  }
  return sys.ftruncate(fd, length);
}

void DosReserve(int fd, off_t length, bool keep_length) {
  FinishBehind(fd);
  // fallocate, not posix_fallocate: where the file system has no way to
  // reserve, the latter writes zeros over the whole length first.
  if (length > 0) (void)::fallocate(fd, keep_length ? FALLOC_FL_KEEP_SIZE : 0, 0, length);
}

void DosStartWriting(int fd, off_t where, off_t length) {
  FinishBehind(fd);
  (void)::sync_file_range(fd, where, length, SYNC_FILE_RANGE_WRITE);
}

// Copies through a buffer, with the file services themselves.
static bool CopyThroughBuffer(int from, int to, off_t where, off_t length) {
  std::vector<char> piece(size_t{1} << 16);
  for (off_t done = 0; done < length;) {
    size_t n = static_cast<size_t>(std::min<off_t>(length - done, static_cast<off_t>(piece.size())));
    ssize_t got = DosReadAt(from, piece.data(), n, where + done);
    if (got < 0) return false;
    if (static_cast<size_t>(got) < n) {
      errno = EIO;
      return false;
    }
    if (DosWriteAt(to, piece.data(), n, where + done) != static_cast<ssize_t>(n)) return false;
    done += static_cast<off_t>(n);
  }
  return true;
}

bool DosCopyRange(int from, int to, off_t where, off_t length) {
  FinishBehind(from);
  FinishBehind(to);
  if (faults_on || !RealPositionedReads() || !RealPositionedWrites()) return CopyThroughBuffer(from, to, where, length);
  for (off_t done = 0; done < length;) {
    loff_t in = where + done, out = where + done;
    ssize_t put = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(length - done), 0);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return CopyThroughBuffer(from, to, where, length);  // not between these files
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += put;
  }
  return true;
}

int DosRemove(const char* path) { return sys.unlink(path); }
int DosLink(const char* existing, const char* new_name) { return sys.link(existing, new_name); }
int DosRename(const char* from, const char* to) { return sys.rename(from, to); }

int DosCommitDirectoryOf(const char* path) {
  std::string dir = path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result = DosCommit(fd);
  int saved_errno = errno;
  sys.close(fd);
  errno = saved_errno;
  return result;
}

bool DosLock(int fd, bool exclusive) {
  FinishBehind(fd);
  int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int got;
  do {
    got = ::flock(fd, how);
  } while (got != 0 && errno == EINTR);
  return got == 0 || errno != EWOULDBLOCK;
}

bool DosExists(const char* name) {
  struct stat st;
  return ::stat(DosPath(name).c_str(), &st) == 0;
}

bool DosIsDirectory(const char* name) {
  struct stat st;
  return ::stat(DosPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static const char* NonRegularKind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "no regular file";
}

const char* DosNonRegularKind(const char* name) {
  struct stat st;
  if (::stat(DosPath(name).c_str(), &st) != 0) return nullptr;
  return NonRegularKind(st);
}

const char* DosKindOfOpen(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return nullptr;
  return NonRegularKind(st);
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return "";
  return std::string(path, static_cast<size_t>(slash - path));
}

// ---- code page 437 --------------------------------------------------------

// Unicode code point of each CP437 byte as the screen shows it: 0x01-0x1F
// and 0x7F as their graphic forms, 0x00 as a blank, 0xFF as U+00A0.
static const unsigned kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static void AppendUtf8(std::string* out, unsigned cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The glyphs, built once: each at most 3 bytes and a terminator.
static char glyphs[256][4];
static bool glyphs_built = false;

static void BuildGlyphs() {
  for (unsigned c = 0; c < 256; c++) {
    std::string g;
    AppendUtf8(&g, c == 0 ? 0x20 : kCp437[c]);
    std::memcpy(glyphs[c], g.c_str(), g.size() + 1);
  }
  glyphs_built = true;
}

const char* Cp437Glyph(unsigned char c) {
  if (!glyphs_built) BuildGlyphs();
  return glyphs[c];
}

int UnicodeToCp437(unsigned cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp == 0x00A0) return 0xFF;
  for (unsigned c = 0x80; c < 256; c++)
    if (kCp437[c] == cp) return static_cast<int>(c);
  for (unsigned c = 1; c < 0x20; c++)
    if (kCp437[c] == cp) return static_cast<int>(c);
  if (cp == kCp437[0x7F]) return 0x7F;
  return -1;
}

// Typographic characters and the plain text typed for them.
struct StandIn {
  unsigned first, last;  // a range of code points
  const char* text;      // what stands for each of them
};
static constexpr StandIn kStandIns[] = {
    {0x2000, 0x200A, " "},    // en quad ... hair space
    {0x202F, 0x202F, " "},    // narrow no-break space
    {0x205F, 0x205F, " "},    // medium mathematical space
    {0x2010, 0x2015, "-"},    // hyphen, non-breaking hyphen, figure dash, en and em dash, bar
    {0x2212, 0x2212, "-"},    // minus sign
    {0x2018, 0x201B, "'"},    // single quotation marks
    {0x2032, 0x2032, "'"},    // prime
    {0x201C, 0x201F, "\""},  // double quotation marks
    {0x2033, 0x2033, "\""},  // double prime
    {0x2026, 0x2026, "..."},  // horizontal ellipsis
};

const char* UnicodeStandIn(unsigned cp) {
  for (const StandIn& s : kStandIns)
    if (cp >= s.first && cp <= s.last) return s.text;
  return nullptr;
}

unsigned char Cp437Upper(unsigned char c) {
  static constexpr unsigned char kPairs[][2] = {
      {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  for (const auto& p : kPairs)
    if (p[0] == c) return p[1];
  return c;
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char c : cp437) {
    if (c < 0x80) out += static_cast<char>(c);  // text files keep control bytes
    else AppendUtf8(&out, kCp437[c]);
  }
  return out;
}

// Decode one UTF-8 sequence at s[*i]; returns the code point or -1 for a
// malformed sequence (one byte is consumed then).
static long DecodeUtf8(const std::string& s, size_t* i) {
  unsigned char lead = static_cast<unsigned char>(s[*i]);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (lead < 0x80) {
    (*i)++;
    return lead;
  }
  if (extra < 0 || *i + static_cast<size_t>(extra) >= s.size()) {
    (*i)++;
    return -1;
  }
  unsigned long cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; k++) {
    unsigned char next = static_cast<unsigned char>(s[*i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) {
      (*i)++;
      return -1;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  *i += static_cast<size_t>(extra) + 1;
  return static_cast<long>(cp);
}

std::string Utf8ToCp437(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      i++;  // CR LF reads as LF
      continue;
    }
    long cp = DecodeUtf8(utf8, &i);
    if (cp < 0) continue;
    int c = UnicodeToCp437(static_cast<unsigned>(cp));
    const char* stand_in = c < 0 ? UnicodeStandIn(static_cast<unsigned>(cp)) : nullptr;
    if (c >= 0) out += static_cast<char>(c);
    else if (stand_in) out += stand_in;
  }
  return out;
}

std::string Utf8ToCp437Counted(const std::string& utf8, long* unknown) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] == '\r') {
      out += '\n';  // CR LF and a lone CR end a line as LF does
      i += (i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    long cp = DecodeUtf8(utf8, &i);
    int c = cp < 0 ? -1 : UnicodeToCp437(static_cast<unsigned>(cp));
    if (c < 0) {
      out += '?';
      (*unknown)++;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
