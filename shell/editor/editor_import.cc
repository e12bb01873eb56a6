// EDITOR, importing a text file as a new document or address card (see
// shell/editor/editor_tools.h, EditorImportTextFile).
//
// The file is read as UTF-8 (ASCII is UTF-8) and turned into code page 437
// character by character while the lines are built:
//  1. CR LF and a lone CR end a line as LF does; a tab becomes blanks up to
//     the next multiple of 8 columns of the line being built (or stays, for
//     a text this system exported, whose lines are as stored); U+00A0 just
//     before a line end is the soft-break marker (as an export writes it),
//     anywhere else a blank.
//  2. A typographic character code page 437 lacks (curly quotes, dashes,
//     the ellipsis, wide blanks) comes in as the plain text typing it
//     gives; any other character it lacks, a byte that is no UTF-8, a zero
//     byte and any other control character become "?", and are counted.
//  3. A line is built until a line feed or 77 characters; it is broken at
//     the first line feed, else at its last blank from index 38 on (the
//     blank becomes the marker), else after 76 characters and the marker.
//     A line of 76 characters and the marker before its line end is kept
//     as it is: that is how a wrapped line of the full width comes back
//     from an export.
//     The text after the last line break forms the last line.
//  4. A zero byte in the first 4096 bytes: the file is no text and nothing
//     is imported.  A text whose stored form would pass the limit of one
//     item stops at the line that would cross it; when the caller asks for
//     it, that line and the rest go to the clipboard instead, with the
//     editor's message for a document too big to store (then only a file
//     past 8 MB is cut).
//  5. The file's last line end ends its last line: it makes no empty line
//     after it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/editor/editor.h"
#include "shell/editor/editor_lines.h"
#include "shell/editor/editor_tools.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_prompt.h"
#include "store/disk.h"
#include "store/services.h"

namespace {

constexpr size_t kProbeBytes = 4096;     // looked at for a zero byte
constexpr size_t kLineRoom = 77;         // characters gathered before a break
constexpr size_t kLastBreak = 76;        // a break lies at this index or before
constexpr size_t kSoftBreakFrom = 38;    // a blank from here on breaks the line
constexpr int kTabStop = 8;
constexpr unsigned kNoBreakSpace = 0xA0;
// Four UTF-8 bytes give at least one character, so a file longer than this
// holds more than one item can take: it is read no further when its rest
// is left out.  A rest for the clipboard is read up to kClipboardLimit.
constexpr size_t kReadLimit = 4 * kMaxStoredText + 8;
constexpr size_t kClipboardLimit = size_t{8} << 20;

// The bytes of the file from where it stands, up to limit (as far as it
// could be read).
std::string ReadFile(int fd, size_t limit) {
  std::string bytes;
  DosReadAll(fd, &bytes, limit);
  return bytes;
}

// The source of code page 437 characters over the file's bytes.
struct TextSource {
  const std::string& bytes;
  size_t at = 0;        // next byte
  long replaced = 0;    // characters that became "?"

  std::string queued;   // the rest of a stand-in of several characters
  bool keep_tabs = false;  // a tab stays one (a text this system exported)

  bool AtEnd() const { return at >= bytes.size() && queued.empty(); }
  unsigned char Byte(size_t i) const { return static_cast<unsigned char>(bytes[i]); }

  // Whether a line end (LF, CR, or the end) starts at byte i.
  bool LineEndAt(size_t i) const { return i >= bytes.size() || bytes[i] == '\n' || bytes[i] == '\r'; }

  // The code point at `at` (advancing past it), or -1 for a byte that
  // starts no well-formed UTF-8 sequence (one byte is passed over).
  long NextCodePoint() {
    unsigned char b = Byte(at);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || at + static_cast<size_t>(extra) >= bytes.size()) {
      at++;
      return -1;
    }
    long cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
      unsigned char c = Byte(at + static_cast<size_t>(k));
      if ((c & 0xC0) != 0x80) {
        at++;
        return -1;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr long kLeast[4] = {0, 0x80, 0x800, 0x10000};
    at += static_cast<size_t>(extra) + 1;
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
  }

  // The next character: '\n' for any line end, '\t' for a tab, else a
  // code page 437 byte.
  char Next() {
    if (!queued.empty()) {
      char c = queued.front();
      queued.erase(0, 1);
      return c;
    }
    if (bytes[at] == '\r') {
      at += (at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1;
      return '\n';
    }
    long cp = NextCodePoint();
    if (cp == '\n' || cp == '\t') return static_cast<char>(cp);
    if (cp == kNoBreakSpace) return LineEndAt(at) ? static_cast<char>(kSoftBreak) : ' ';
    int c = (cp < 0x20 || cp == 0x7F) ? -1 : UnicodeToCp437(static_cast<unsigned>(cp));
    const char* stand_in = c < 0 && cp > 0x7F ? UnicodeStandIn(static_cast<unsigned>(cp)) : nullptr;
    if (stand_in) {
      queued = stand_in + 1;
      return stand_in[0];
    }
    if (c < 0) {
      replaced++;
      return '?';
    }
    return static_cast<char>(c);
  }
};

// Builds the lines of the list; false once the next line would take the
// stored text past the limit (the list then ends before it).
struct LineBuilder {
  bool unlimited = false;  // every line is taken (the store cuts the rest off)
  unsigned size = 3 + 1;   // header and closing 0
  int lines = 0;

  bool Add(const std::string& text) {
    unsigned more = static_cast<unsigned>(text.size()) + 1;
    if (size + more > kMaxStoredText && !unlimited) return false;
    size += more;
    lines++;
    editor_node* last = current;
    current = NewLineAfter(last, text.c_str());
    if (!root) root = current;
    return true;
  }
};

// Step 3: one line taken off the front of pending; false when it did not
// fit into the item.
bool BreakLine(std::string* pending, LineBuilder* out) {
  size_t window = std::min(pending->size(), kLastBreak + 1);
  size_t lf = pending->find('\n');
  if (lf != std::string::npos && lf < window) {
    bool ok = out->Add(pending->substr(0, lf));
    pending->erase(0, lf + 1);
    return ok;
  }
  size_t blank = pending->find_last_of(' ', window - 1);
  std::string line;
  if (blank != std::string::npos && blank >= kSoftBreakFrom) {
    line = pending->substr(0, blank) + static_cast<char>(kSoftBreak);
    pending->erase(0, blank + 1);
  } else {
    line = pending->substr(0, kLastBreak) + static_cast<char>(kSoftBreak);
    pending->erase(0, kLastBreak);
  }
  return out->Add(line);
}

// Steps 1-4 over the whole text; false when it was cut.
bool BuildLines(TextSource* in, LineBuilder* out) {
  std::string pending;
  for (;;) {
    // 2. gather
    while (pending.size() < kLineRoom && !in->AtEnd()) {
      char c = in->Next();
      if (c == '\t' && !in->keep_tabs) {
        do pending += ' ';
        while (pending.size() % kTabStop != 0);
        continue;
      }
      pending += c;
      if (c == '\n') break;
    }
    // A wrapped line of the full width, its marker just before the line end
    // (as an export writes it), is one line as it stands.
    char last = pending.empty() ? 0 : pending.back();
    if (pending.size() == kLineRoom && (last == static_cast<char>(kSoftBreak) || last == static_cast<char>(kWordCut))) {
      if (in->AtEnd()) return out->Add(pending);
      in->Next();  // the line end after the marker
      if (!out->Add(pending)) return false;
      pending.clear();
      continue;
    }
    // 4. the end: what is left is the last line
    if (in->AtEnd() && pending.find('\n') == std::string::npos && pending.size() <= kLastBreak)
      return out->Add(pending);
    // 3. break
    if (!BreakLine(&pending, out)) return false;
  }
}

// The text without its final line end (a file's last line ends with one).
void DropFinalLineEnd(std::string* bytes) {
  if (bytes->size() >= 2 && bytes->compare(bytes->size() - 2, 2, "\r\n") == 0) bytes->resize(bytes->size() - 2);
  else if (!bytes->empty() && (bytes->back() == '\n' || bytes->back() == '\r')) bytes->pop_back();
}

}  // namespace

// The text of bytes (whole, when `whole_file`) stored as a new item.
static handle StoreImportedText(std::string bytes, bool whole_file, TextImport* how) {
  FreeAllLines();  // never inside an editing run: the list is empty
  if (whole_file) DropFinalLineEnd(&bytes);
  TextSource in{bytes};
  in.keep_tabs = how->KeepTabs;
  LineBuilder out;
  out.unlimited = how->RestToClipboard;
  bool whole = BuildLines(&in, &out);
  if (!root) CreateLine("");
  // 5. stored as a new item
  Modified = yes;
  DocumentType = how->type;
  int width = how->width >= 1 && how->width <= kMaxDocumentWidth ? how->width : kMaxDocumentWidth;
  DocumentHeader = DocHeader{2, static_cast<int8_t>(width)};
  Form = nullptr;
  LastHandle = null_handle;
  SaveDocument(null_handle);
  how->no_form = in.replaced;
  how->cut = !whole || !whole_file;
  return LastHandle;
}

handle EditorImportTextFile(int fd, const char* name, TextImport* how) {
  std::string shown = Shown(name ? name : "", 50);
  size_t limit = how->RestToClipboard ? kClipboardLimit : kReadLimit;
  std::string bytes = ReadFile(fd, limit);
  if (std::memchr(bytes.data(), 0, std::min(bytes.size(), kProbeBytes))) {
    Error3(shown.c_str(), "is not a text file (it holds zero bytes):", "nothing was imported.");
    return null_handle;
  }
  bool whole_file = bytes.size() < limit;
  return StoreImportedText(std::move(bytes), whole_file, how);
}

handle EditorImportText(const std::string& utf8, TextImport* how) {
  size_t limit = how->RestToClipboard ? kClipboardLimit : kReadLimit;
  std::string bytes = utf8.substr(0, limit);
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');  // no zero byte ends it early
  return StoreImportedText(std::move(bytes), utf8.size() < limit, how);
}
