// Test support: the recorder of file system calls and the power cuts it
// replays (see testing_powercut.h).
#include "store/testing_powercut.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/dosfile.h"

std::vector<Event> events;
std::map<int, std::string> fd_path;
// Follows each descriptor's file offset, because a write call is not told where its bytes go and
// the event must say so.
static std::map<int, off_t> fd_position;

static int RecordOpen(const char* path, int flags, mode_t mode) {
  // Asked before the open, since O_CREAT would make the file and hide that it was new.
  bool existed = access(path, F_OK) == 0;
  int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  fd_path[fd] = path;
  fd_position[fd] = 0;
  if ((flags & O_CREAT) && (!existed || (flags & O_TRUNC))) events.push_back({Event::create, path});
  return fd;
}
static ssize_t RecordRead(int fd, void* buf, size_t n) {
  ssize_t got = ::read(fd, buf, n);
  if (got > 0) fd_position[fd] += got;
  return got;
}
static ssize_t RecordWrite(int fd, const void* buf, size_t n) {
  ssize_t put = ::write(fd, buf, n);
  // Logs what was really written: a short write records put bytes, not n. They are copied, as the
  // caller may reuse its buffer.
  if (put > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    events.push_back({Event::write, fd_path[fd], fd_position[fd], std::vector<uint8_t>(p, p + put)});
    fd_position[fd] += put;
  }
  return put;
}
static off_t RecordSeek(int fd, off_t off, int whence) {
  off_t where = ::lseek(fd, off, whence);
  if (where >= 0) fd_position[fd] = where;
  return where;
}
static int RecordSync(int fd) {
  events.push_back({Event::sync, fd_path[fd]});
  return ::fdatasync(fd);
}
static int RecordTruncate(int fd, off_t length) {
  events.push_back({Event::truncate, fd_path[fd], length});
  return ::ftruncate(fd, length);
}
static int RecordUnlink(const char* path) {
  events.push_back({Event::remove, path});
  return ::unlink(path);
}
static int RecordRename(const char* from, const char* to) {
  int done = ::rename(from, to);
  if (done == 0) events.push_back({Event::rename, from, 0, {}, to});
  return done;
}

// Call it before the files under test are opened: a descriptor opened earlier has no path here, so
// its events would carry an empty name.
void StartRecording() {
  events.clear();
  fd_path.clear();
  fd_position.clear();
  sys.open = RecordOpen;
  sys.read = RecordRead;
  sys.write = RecordWrite;
  sys.lseek = RecordSeek;
  sys.fsync = RecordSync;
  sys.ftruncate = RecordTruncate;
  sys.unlink = RecordUnlink;
  sys.rename = RecordRename;
}


// Replays a write or truncate on an image; other kinds change nothing here. Only the first torn_at
// bytes of a write land: 4096 bytes at 8192 torn at 1536 end at 9728. A gap before the write fills
// with zeros.
static void ApplyEvent(const Event& e, FileImage* f, size_t torn_at) {
  if (e.kind == Event::truncate) f->bytes.resize(static_cast<size_t>(e.at));
  if (e.kind != Event::write) return;
  size_t n = std::min(torn_at, e.bytes.size());
  size_t end = static_cast<size_t>(e.at) + n;
  if (f->bytes.size() < end) f->bytes.resize(end, 0);
  std::copy(e.bytes.begin(), e.bytes.begin() + static_cast<long>(n), f->bytes.begin() + e.at);
}

// Builds one possible disk after the first cut events; cut must not exceed the number recorded.
// Synced changes hold, the rest are left to rng, so an equally seeded generator repeats the
// result.
std::map<std::string, FileImage> PowerCut(const std::map<std::string, FileImage>& start, size_t cut,
                                          const std::string& directory, std::mt19937* rng) {
  std::map<std::string, FileImage> files = start;
  std::map<std::string, size_t> last_sync;
  // One past the latest sync of each path. With a sync at 5 the value is 6: a write at 3 is
  // durable, one at 7 is not.
  for (size_t i = 0; i < cut; i++)
    if (events[i].kind == Event::sync) last_sync[events[i].path] = i + 1;
  // Creations, removals and renames become durable by a sync of the directory, not of the file; 0
  // means none was synced.
  size_t directory_synced = last_sync.count(directory) ? last_sync[directory] : 0;
  std::vector<const Event*> pending;
  auto coin = [rng]() { return ((*rng)() & 1) != 0; };
  for (size_t i = 0; i < cut; i++) {
    const Event& e = events[i];
    FileImage& f = files[e.path];
    bool durable_name = i < directory_synced;
    if (e.kind == Event::create) {
      if (durable_name || coin()) f = FileImage{true, {}};
    } else if (e.kind == Event::remove) {
      if (durable_name || coin()) f = FileImage{};
    } else if (e.kind == Event::rename) {
      // The file goes to its new name with what it holds by now; writes to
      // it not yet made durable are then lost (they stay with the old name).
      // A rename that holds brings the file with it even where its creation
      // alone would not have held: the new name refers to it.
      if (durable_name || coin()) {
        FileImage moved = f;
        moved.exists = true;
        files[e.to] = moved;
        files[e.path] = FileImage{};
      }
    } else if (e.kind == Event::write || e.kind == Event::truncate) {
      bool synced = last_sync.count(e.path) && i < last_sync[e.path];
      // Applied even when the file's creation did not hold, so that a later rename can carry the
      // bytes along.
      if (synced) ApplyEvent(e, &f, SIZE_MAX);
      else pending.push_back(&e);
    }
  }
  // Unsynced changes may reach the disk in any order, so a later write can survive while an
  // earlier one is lost.
  std::shuffle(pending.begin(), pending.end(), *rng);
  for (const Event* e : pending) {
    FileImage& f = files[e->path];
    if (!f.exists || !coin()) continue;
    // About one in four is cut at 0 to 3584 bytes, in steps of 512; a write no longer than that
    // still lands whole.
    size_t torn = (*rng)() % 4 == 0 ? 512 * ((*rng)() % 8) : SIZE_MAX;
    ApplyEvent(*e, &f, torn);
  }
  return files;
}

