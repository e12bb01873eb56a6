// UTIL (copy, reading the source): what a copy takes from the source, read
// as the shell reads it and checked, and the reports of what it mends.
//
// Owns copy_mends, the count of items left out or mended.
//
// Promises (the copy's 2 and 3, util/util_copy_tree.cc):
//  1. A sub-menu's entries come whole: names of 1 to 59 bytes (a longer one
//     cut, and said so), each with its handle; an entry whose object cannot
//     be read or is of no known kind is left out, and so are those past
//     what a sub-menu object can hold; a record that ends early keeps the
//     entries read so far.
//  2. A text comes as it is to be stored: its header mended when it is bad,
//     its bytes as far as they are sound, cut to the longest size an object
//     may have and ended with a line end when cut; a sound one is taken
//     from where the source buffer holds it, without a copy.
//  3. Each thing left out or mended is named on the error output, once,
//     and counted in copy_mends.
#include <algorithm>
#include <cstring>

#include "platform/dosfile.h"
#include "store/services.h"
#include "store/stream_cursor.h"
#include "util/util.h"
#include "util/util_copy_internal.h"

using namespace copy_module;

unsigned copy_mends = 0;

static constexpr int kTextHeaderSize = 2;  // the size byte of a text header

// ---- reports --------------------------------------------------------------------

// "path" (block.slot) of a source item; the item copied first has no path.
std::string copy_module::Describe(const std::string& path, handle h) {
  std::string where = std::to_string(h.block) + "." + std::to_string(WithoutLink(h).ob);
  if (path.empty()) return "The item " + where;
  return "\"" + Cp437ToUtf8(path) + "\" (" + where + ")";
}

static std::string EntryPath(const std::string& menu_path, const std::string& name) {
  return menu_path.empty() ? name : menu_path + " > " + name;
}

std::string Place::Path() const { return menu_path ? EntryPath(*menu_path, *name) : std::string(); }

void copy_module::ReportMend(const std::string& what) {
  std::fprintf(util_err, "%s\n", what.c_str());
  copy_mends++;
}

// ---- reading the source ---------------------------------------------------------

bool copy_module::KnownKind(ItemType type) {
  return type == sub_menu || type == document || type == address || type == batch_file;
}

// Whether the object an entry owns can be copied; reports it when not.
static bool EntryCopiable(const SourceEntry& e, const Place& place) {
  if (IsNullHandle(e.h) || IsLink(e.h) || Copied(e.h)) return true;
  ItemType type = SubjectType(e.h);
  if (type == unallocated) {
    ReportMend(Describe(place.Path(), e.h) + " cannot be read; it is left out.");
    return false;
  }
  if (!KnownKind(type)) {
    ReportMend(Describe(place.Path(), e.h) + " is of no known kind (type " + std::to_string(type) +
               "); it is left out.");
    return false;
  }
  return true;
}

// Reads a 4-byte handle; false when the stream ends inside it (it is at
// its end only once a read has met it).
static bool ReadSourceHandle(LargeObject* L, handle* h) {
  uint8_t bytes[4];
  SourceRead(L, bytes, sizeof bytes);
  *h = GetHandle(bytes);
  return !SourceEof(L);
}

std::vector<SourceEntry> copy_module::ReadSourceMenu(mpointer m, const std::string& path) {
  handle self = m->h;
  // Room for as many entries as names of 14 characters would make (a large
  // sub-menu's entries grow past it).
  std::vector<SourceEntry> entries;
  entries.reserve(m->size / 19u);
  LargeObject* L = SourceOpen(m);
  handle back_pointer;
  bool sound = ReadSourceHandle(L, &back_pointer);
  unsigned size = kMenuFrameSize;
  while (sound) {
    SourceEntry e;
    unsigned length;
    // The first 59 bytes are kept, the rest of the line is passed over.
    int end = SourceReadName(L, &e.name, kLongestName, &length);
    if (e.name.empty() && end >= 0) break;  // an empty name ends the list
    if (end != '\n' || !ReadSourceHandle(L, &e.h)) {
      sound = false;
      break;
    }
    Place entry_place = {&path, &e.name};
    if (length > kLongestName)
      ReportMend("\"" + Cp437ToUtf8(entry_place.Path()) + "\" had a name of " + std::to_string(length) +
                 " characters; it is cut to " + std::to_string(kLongestName) + ".");
    if (!EntryCopiable(e, entry_place)) continue;
    unsigned more = static_cast<unsigned>(e.name.size()) + 5;
    if (size + more > kLongestObject) {
      ReportMend(Describe(path, self) + " has more entries than a sub-menu can hold; \"" +
                 Cp437ToUtf8(e.name) + "\" and those after it are left out.");
      break;
    }
    size += more;
    entries.push_back(std::move(e));
  }
  SourceClose(L);
  if (!sound)
    ReportMend(Describe(path, self) + " is damaged: its entries are copied as far as they are sound.");
  return entries;
}

// The bytes of source text m (taken over) to be stored, without the closing
// 0: its header mended when it is bad, its text as far as it is sound, cut
// to what an object can hold and ended with a line end when it was cut.
// They replace what *out held (one buffer serves every text of a copy).
static void ReadSourceText(mpointer m, const Place& place, std::string* out) {
  handle self = m->h;
  LargeObject* L = SourceOpen(m);
  std::string& bytes = *out;
  bytes.clear();
  int first = SourceNextByte(L);
  int end = first;
  if (first == kStreamHeaderTag) {
    int size = SourceNextByte(L);
    int width = size < 0 ? -1 : SourceNextByte(L);
    bytes = {static_cast<char>(kStreamHeaderTag), static_cast<char>(kTextHeaderSize),
             static_cast<char>(width < 0 ? 0 : width)};
    if (size != kTextHeaderSize)
      ReportMend(Describe(place.Path(), self) + " had a damaged text header; it is mended.");
    end = width < 0 ? -1 : 1;
  } else if (first > 0) {
    bytes += static_cast<char>(first);
  }
  if (end > 0) end = SourceReadText(L, &bytes, kLongestObject - 1);
  SourceClose(L);
  if (end == 0) return;
  if (end < 0)
    ReportMend(Describe(place.Path(), self) + " is damaged: its text is copied as far as it is sound.");
  else
    ReportMend(Describe(place.Path(), self) + " is longer than an item may be; it is cut to " +
               std::to_string(kLongestObject) + " bytes.");
  size_t header = first == kStreamHeaderTag ? 3 : 0;
  if (bytes.size() == header || bytes.back() == '\n') return;
  if (end < 0 && bytes.size() < kLongestObject - 1) {
    bytes += '\n';  // the last line read is ended
  } else {
    // No room for more: back to the last whole line, or one ended here.
    size_t last_line_end = bytes.rfind('\n');
    if (last_line_end != std::string::npos && last_line_end >= header)
      bytes.resize(last_line_end + 1);
    else
      bytes.back() = '\n';
  }
}

// The length of the text of a record that can be stored as it is, without
// its closing 0: a small object with no header or a sound one and its 0
// inside its data.  -1 when ReadSourceText must read it: a table of
// components, or a text it would mend or report.
static long SoundTextLength(const uint8_t* record) {
  if (record[1] & kLargeFlag) return -1;
  const uint8_t* data = record + 4;
  unsigned size = GetU16(record + 2);
  unsigned from = 0;  // the first byte a 0 would end the text at
  if (size > 0 && data[0] == kStreamHeaderTag) {
    if (size < 3 || data[1] != kTextHeaderSize) return -1;
    from = 3;  // the header's width may be 0
  }
  const void* zero = std::memchr(data + from, 0, size - from);
  return zero ? static_cast<const uint8_t*>(zero) - data : -1;
}

const char* copy_module::TextToStore(handle h, const uint8_t* record, const Place& place, std::string* mended,
                                     unsigned* length) {
  long sound = SoundTextLength(record);
  if (sound >= 0) {
    *length = static_cast<unsigned>(sound);
    return reinterpret_cast<const char*>(record + 4);
  }
  ReadSourceText(CopySubject(h, record), place, mended);
  *length = static_cast<unsigned>(mended->size());
  return mended->data();
}
