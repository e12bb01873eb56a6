// Test support: what a run does to files, recorded call by call through
// the system-call table, and the files a power cut at any moment of it
// would leave (what was synced stays; each write or truncation since its
// file's last sync is there or not, in any order, a write possibly torn at
// a 512-byte boundary; a file created or removed since its directory's last
// sync is there or not, and so is a file renamed since then).
#ifndef ZUB_STORE_TESTING_POWERCUT_H
#define ZUB_STORE_TESTING_POWERCUT_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// What the run did to files, in order, as the recorder saw it.
struct Event {
  enum Kind { write, truncate, sync, create, remove, rename } kind;
  std::string path;
  off_t at = 0;                 // write: offset; truncate: length
  std::vector<uint8_t> bytes;   // write
  std::string to;               // rename: the new name (path is the old one)
};

extern std::vector<Event> events;           // recorded since StartRecording
extern std::map<int, std::string> fd_path;  // the path of each open descriptor

// From now on every open, read, write, seek, sync, truncation, removal and
// rename goes through the recorder (SysCallsReset stops it).  A descriptor opened
// before is named with fd_path[fd] = path.
void StartRecording();

struct FileImage {
  bool exists = false;
  std::vector<uint8_t> bytes;
};

// The files a power cut after the first `cut` events would leave, from the
// files as they were at the start; `directory` is where the files' names
// live.
std::map<std::string, FileImage> PowerCut(const std::map<std::string, FileImage>& start, size_t cut,
                                          const std::string& directory, std::mt19937* rng);

#endif  // ZUB_STORE_TESTING_POWERCUT_H
