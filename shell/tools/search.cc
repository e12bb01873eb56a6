// TOOLS, search across the tree.  See shell/tools/search.h for what it promises.
//
// The places: store[0 .. st_top - 1] is the stack of sub-menus still to be
// searched; above it lies the queue of the entries of current_menu,
// store[qu_tail .. qu_head - 1] still to be examined.  Each entry examined
// pushes at most one sub-menu, so the stack only ever overwrites queue
// places examined already (st_top <= qu_tail).  In a queue entry bit 7 of
// ob marks a name that matched (links never enter the queue).
#include "shell/tools/search.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/editor/editor.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/screen/helpers.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"

boolean SearchFoundAny = no;
boolean SearchIsFinished = no;
void (*SearchStepHook)() = nullptr;

namespace {

constexpr uint16_t kNameMatch = 0x80;  // bit 7 of ob in a queue entry
constexpr int kSlotsPerBlock = 32;

handle* store = nullptr;      // the places
uint16_t* store_line = nullptr;  // beside each queue entry: its position
                                 // among all entries of its sub-menu
unsigned store_places = 0;    // how many store (and store_line) hold
unsigned st_top = 0;          // entries on the stack
unsigned qu_base = 0;         // first place of the queue
unsigned qu_tail = 0;         // next entry to examine
unsigned qu_head = 0;         // one past the last entry
handle current_menu = {0, 0};  // the sub-menu whose entries are queued
handle this_parent = {0, 0};   // the next sub-menu outwards
handle this_search = {0, 0};   // the sub-menu whose subtree is searched
handle this_child = {0, 0};    // its child searched already
boolean SearchStarted = no;    // a search has been set up this run
boolean Interrupted = no;      // Esc was read and not yet acted on
ItemType hit_kind = document;  // kind of the item of the last text hit

// The sub-menus searched in this search, one bit per handle (block * 32 +
// slot); grown as blocks beyond it come up.
uint8_t* searched = nullptr;
unsigned searched_bytes = 0;

// ---- the places -----------------------------------------------------------

// Makes sure store holds at least `places` handles.
void GrowStore(unsigned places) {
  if (places <= store_places) return;
  unsigned grown = store_places ? store_places : kStorePlaces;
  while (grown < places) grown *= 2;
  store = static_cast<handle*>(newrealloc(store, grown * sizeof(handle)));
  store_line = static_cast<uint16_t*>(newrealloc(store_line, grown * sizeof(uint16_t)));
  store_places = grown;
}

void Push(handle h) {
  GrowStore(st_top + 1);
  store[st_top++] = h;
}

// ---- sub-menus searched already -----------------------------------------------

unsigned SearchedBit(handle h) { return h.block * kSlotsPerBlock + (h.ob & 31u); }

bool Searched(handle h) {
  unsigned bit = SearchedBit(h);
  return bit / 8 < searched_bytes && (searched[bit / 8] & (1u << (bit % 8))) != 0;
}

void MarkSearched(handle h) {
  unsigned bit = SearchedBit(h);
  if (bit / 8 >= searched_bytes) {
    unsigned grown = searched_bytes ? searched_bytes : 1024;
    while (grown <= bit / 8) grown *= 2;
    searched = static_cast<uint8_t*>(newrealloc(searched, grown));
    std::memset(searched + searched_bytes, 0, grown - searched_bytes);
    searched_bytes = grown;
  }
  searched[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

// ---- matching ----------------------------------------------------------------

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// The unit of s at *i: a run of separators counts as one blank, anything
// else as the character upper-cased.  Advances *i past it.
unsigned char NextUnit(const unsigned char* s, unsigned* i) {
  if (!IsWordSeparator(s[*i])) return Upper(s[(*i)++]);
  while (s[*i] && IsWordSeparator(s[*i])) (*i)++;
  return ' ';
}

// Whether the term matches text from p on; *covered the text characters
// of the match.
bool MatchesAt(const unsigned char* text, const unsigned char* term, unsigned* covered) {
  unsigned i = 0;
  unsigned k = 0;
  while (term[k]) {
    if (!text[i]) return false;
    if (NextUnit(text, &i) != NextUnit(term, &k)) return false;
  }
  *covered = i;
  return true;
}

// ---- keys ------------------------------------------------------------------------

// How often the terminal is asked for a key while the search runs: often
// enough that Esc is answered at once, seldom enough that asking costs
// nothing beside the search (a look per item was most of its time).
constexpr auto kKeyLookInterval = std::chrono::milliseconds(10);
std::chrono::steady_clock::time_point last_key_look;

// Whether it is time to ask the terminal again.  On the tests' virtual
// clock keys arrive only between steps, so each step asks.
bool TimeToLookForKeys() {
  if (InputClockIsVirtual()) return true;
  auto now = std::chrono::steady_clock::now();
  if (now - last_key_look < kKeyLookInterval) return false;
  last_key_look = now;
  return true;
}

// Whether Esc is waiting (or was read and not yet acted on); any other
// waiting key is read and dropped.
bool EscWaiting() {
  if (Interrupted || !TimeToLookForKeys()) return Interrupted;
  while (!Interrupted && KbdReady()) {
    if (GetKey() == key_esc) Interrupted = yes;
  }
  return Interrupted;
}

// ---- windows ---------------------------------------------------------------------

constexpr int kWaitX = 53;
constexpr int kWaitY = 17;
constexpr int kWaitWidth = 22;

void OpenInterruptWindow() {
  OpenWindow(kWaitX, kWaitY, kWaitWidth, 1);
  print(0, 0, "Hit <ESC> to interrupt");
  VideoPresent();  // shown while the search runs, not only at the next wait
}

void OpenStillLookingWindow() {
  CloseWindow();
  OpenWindow(kWaitX, kWaitY, kWaitWidth, 2);
  print(0, 0, "Still looking.....");
  print(0, 1, "Hit <ESC> to interrupt");
  VideoPresent();
}

// The stream of sub-menu h after its back pointer, which goes to *parent;
// null when h names no sub-menu.
LargeObject* OpenMenuStream(handle h, handle* parent) {
  if (IsNullHandle(h)) return nullptr;
  handle back = null_handle;
  LargeObject* L = OpenSubMenuStream(h, &back);
  if (L) *parent = SameHandle(h, Header.RootObject) ? null_handle : back;
  return L;
}

// Whether h names a sub-menu that can be searched (exists, is one, and has
// not been searched in this search).
bool Searchable(handle h) {
  if (IsNullHandle(h) || Searched(h) || !object_exists(h)) return false;
  mpointer m = open_object(h);
  bool menu = m && m->type == sub_menu;
  free_object(m);
  return menu;
}

// Step 3.2 for an entry that is no name match: true with the hit's handle
// in *hit when its text holds the term.
bool ExamineEntry(handle h, handle* hit) {
  if (!object_exists(h)) return false;
  mpointer m = open_object(h);
  if (!m) return false;
  switch (m->type) {
    case sub_menu:
      free_object(m);
      Push(h);
      return false;
    case document:
    case address:
    case batch_file:
      SearchTermFound = 0;
      ProcessDoc(m);
      if (SearchTermFound != 1) return false;
      search_return.menu = current_menu;
      search_return.type = document;
      *hit = h;
      return true;
    default:
      free_object(m);  // nothing to search in it
      return false;
  }
}

// The title for entering sub-menu h: the name its parent lists it by
// (empty for the root, or when no parent lists it).
void TitleFor(handle h) {
  MenuNameTemp[0] = 0;
  if (SameHandle(h, Header.RootObject)) return;
  handle parent;
  LargeObject* L = OpenMenuStream(h, &parent);
  if (!L) return;
  LargeClose(L);
  L = OpenMenuStream(parent, &parent);
  if (!L) return;
  char name[kMaxEntryName + 1];
  handle entry;
  while (ReadMenuEntry(L, name, &entry)) {
    if (!IsLink(entry) && SameHandle(entry, h)) {
      my_strncpy(MenuNameTemp, name, kMenuNameSize);
      break;
    }
  }
  LargeClose(L);
}

// Enters the sub-menu of a hit, with its own name as the title.
void EnterMenuOfHit(handle h) {
  TitleFor(h);
  ChDir(h);
}

// Step 6: what the search found, shown.
void ShowResult(handle hit) {
  if (IsNullHandle(hit) && !SearchIsFinished) {
    Error("Search interrupted", kHelpNothingFound);
  } else if (!SearchFoundAny) {
    Error("I couldn't find a single occurrence of it.", kHelpNothingFound);
  } else if (IsNullHandle(hit)) {
    Error("No more occurrences.", kHelpNothingFound);
  } else if (search_return.type == sub_menu) {
    EnterMenuOfHit(search_return.h);  // the navigator shows the entry (SearchTermFound)
  } else {
    EnterMenuOfHit(search_return.menu);
    MoveToHandle(hit);
    ReprintMenu();
    Edit(hit, hit_kind == address ? address : document);
  }
}

// ---- a whole text at once -------------------------------------------------------
//
// A text is read in one piece and looked at whole before it is matched line
// by line: the term can match only where the text holds the term's first
// word (its first run of characters that are no word separators) in some
// case, since each such character of the term matches one character of a
// line, and the lines are pieces of the text.  Texts without it (nearly all
// of them) are passed over after a scan for the word's rarest letter, in
// both cases, with memchr.

char* text = nullptr;     // the text being searched, 0 after its end
unsigned text_bytes = 0;  // what it holds

bool GrowText(unsigned bytes) {
  if (bytes <= text_bytes) return true;
  unsigned grown = std::max(bytes, kLargeMaxSize + 1);
  char* t = static_cast<char*>(std::realloc(text, grown));
  if (!t) return false;
  text = t;
  text_bytes = grown;
  return true;
}

inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The term's first word folded into word; its length (0 when the term is
// all separators).
unsigned FirstWord(char* word) {
  const auto* term = reinterpret_cast<const unsigned char*>(search_term);
  unsigned i = 0, n = 0;
  while (term[i] && IsWordSeparator(term[i])) i++;
  while (term[i] && !IsWordSeparator(term[i])) word[n++] = Fold(static_cast<char>(term[i++]));
  return n;
}

// How common a folded character is in texts: letters by their frequency in
// English, anything else as rare as the rarest letters.
int Commonness(char c) {
  static const char kByFrequency[] = "zqjxkvbpygfwmucldrhsnioate";
  const char* at = std::strchr(kByFrequency, c);
  return (c && at) ? static_cast<int>(at - kByFrequency) : 0;
}

// Where in word (n > 0) its rarest character stands.
unsigned RarestPlace(const char* word, unsigned n) {
  unsigned rarest = 0;
  for (unsigned i = 1; i < n; i++)
    if (Commonness(word[i]) < Commonness(word[rarest])) rarest = i;
  return rarest;
}

bool EqualFolded(const char* at, const char* word, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (Fold(at[i]) != word[i]) return false;
  return true;
}

const char* Find(const char* from, const char* end, char c) {
  return from < end ? static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from))) : nullptr;
}

// Whether text[0 .. size) holds word (folded, n > 0) in any case.  The
// next place of the rarest character in each of its cases is kept, so each
// is scanned for once over the text.
bool HoldsWord(unsigned size, const char* word, unsigned n) {
  if (size < n) return false;
  unsigned r = RarestPlace(word, n);
  char lower = word[r];
  char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - ('a' - 'A')) : lower;
  const char* end = text + size - (n - 1 - r);  // a hit's rarest character lies before
  const char* next_lower = Find(text + r, end, lower);
  const char* next_upper = upper != lower ? Find(text + r, end, upper) : nullptr;
  while (next_lower || next_upper) {
    bool take_lower = next_lower && (!next_upper || next_lower < next_upper);
    const char* at = take_lower ? next_lower : next_upper;
    if (EqualFolded(at - r, word, n)) return true;
    if (take_lower) next_lower = Find(at + 1, end, lower);
    else next_upper = Find(at + 1, end, upper);
  }
  return false;
}

// Whether text[0 .. size) can hold the term.
bool TextMayHold(unsigned size) {
  char word[kTermSize + 1];
  unsigned n = FirstWord(word);
  return n == 0 || HoldsWord(size, word, n);
}

// The text matched in the lines the stream gives (LargeGets): each ends at
// its line end or after 79 characters; a line beginning with the 0 byte
// ends the text.
void MatchLines(unsigned size) {
  char line[kEditBufSize];
  unsigned at = 0;
  for (;;) {
    unsigned stored = 0;
    char ch;
    do {
      ch = at < size ? text[at++] : 0;
      line[stored++] = ch;
    } while (ch != 0 && ch != '\n' && stored < kStreamLine);
    if (line[0] == 0) return;
    line[stored - 1] = 0;
    if (SearchString(line)) return;
  }
}

}  // namespace

// ---- the matcher -------------------------------------------------------------------

boolean SearchString(const char* buf) {
  const auto* text = reinterpret_cast<const unsigned char*>(buf);
  const auto* term = reinterpret_cast<const unsigned char*>(search_term);
  if (!term[0]) return no;
  unsigned char first = Upper(term[0]);
  for (unsigned p = 0; text[p]; p++) {
    if (Upper(text[p]) != first) continue;
    unsigned covered = 0;
    if (!MatchesAt(text + p, term, &covered)) continue;
    SearchTermFound = 1;
    SearchFoundAny = yes;
    search_return.x = static_cast<uint16_t>(p);
    search_return.len = static_cast<uint16_t>(covered);
    return yes;
  }
  return no;
}

// ---- the search ----------------------------------------------------------------------

void ReverseStack(unsigned qu_start, unsigned qu_stop) {
  while (qu_start < qu_stop) {
    handle t = store[qu_start];
    store[qu_start] = store[qu_stop];
    store[qu_stop] = t;
    uint16_t line = store_line[qu_start];
    store_line[qu_start++] = store_line[qu_stop];
    store_line[qu_stop--] = line;
  }
}

void InitSearch() {
  SearchIsFinished = no;
  SearchTermFound = 0;
  SearchFoundAny = no;
  st_top = qu_base = qu_tail = qu_head = 0;
  current_menu = null_handle;
  Interrupted = no;
  GrowStore(kStorePlaces);
  if (searched) std::memset(searched, 0, searched_bytes);
  Push(this_menu);
  this_parent = this_menu;
  this_search = this_child = null_handle;
  SearchStarted = yes;
}

void ProcessMenu(handle h) {
  if (!object_exists(h)) return;
  handle parent = null_handle;
  LargeObject* L = OpenMenuStream(h, &parent);
  assertion(L != nullptr, "TOOLS", 1);
  if (!L) return;
  search_return.type = sub_menu;
  if (SameHandle(h, this_parent)) {  // one level outwards
    this_child = this_search;
    this_search = h;
    this_parent = parent;
  }
  MarkSearched(h);
  qu_base = qu_tail = qu_head = st_top;
  current_menu = h;
  char name[kMaxEntryName + 1];
  handle entry;
  for (uint16_t position = 0; ReadMenuEntry(L, name, &entry); position++) {
    // Links are neither matched nor followed.  The child searched already
    // (this_child) is queued like any entry, so that its name is matched
    // too; its subtree is not searched again, as it counts as searched.
    if (IsLink(entry)) continue;
    if (SearchString(name)) {
      entry.ob |= kNameMatch;
      SearchTermFound = 0;
    }
    GrowStore(qu_head + 1);
    store_line[qu_head] = position;
    store[qu_head++] = entry;
  }
  if (qu_head > qu_base) ReverseStack(qu_base, qu_head - 1);
  LargeClose(L);
}

void ProcessDoc(mpointer m) {
  if (EscWaiting()) {
    free_object(m);
    return;
  }
  hit_kind = static_cast<ItemType>(m->type);
  search_return.type = hit_kind;
  LargeObject* L = LargeOpen(m);
  if (!L) return;
  SearchTermFound = 0;
  unsigned size = LargeSize(L);
  DocHeader header;
  LargeGetHeader(L, &header);
  // The rest of the stream, and 0 bytes after it (the read fills them in).
  if (!GrowText(size + 1)) {
    LargeClose(L);
    return;
  }
  LargeRead(L, text, size);
  text[size] = 0;
  LargeClose(L);
  if (TextMayHold(size)) MatchLines(size);
}

handle DoSearch() {
  for (;;) {
    // 1. Esc interrupts.
    if (EscWaiting()) {
      Interrupted = no;
      return null_handle;
    }
    if (SearchStepHook) SearchStepHook();
    // 2. The next entry of the queue.
    if (qu_tail < qu_head) {
      handle entry = store[qu_tail];
      if (entry.ob & kNameMatch) {
        store[qu_tail].ob &= static_cast<uint16_t>(~kNameMatch);
        SearchTermFound = 1;
        // Its position among all the entries the navigator lists (links
        // and the subtree searched already count too, though not queued).
        search_return.line = store_line[qu_tail];
        search_return.type = sub_menu;
        search_return.h = current_menu;
        return current_menu;
      }
      qu_tail++;
      handle hit = null_handle;
      if (ExamineEntry(entry, &hit)) {
        search_return.h = hit;
        return hit;
      }
      // Esc came before the text was read: the entry is examined again
      // when the search goes on, so that its text is not passed over.
      if (Interrupted) qu_tail--;
      continue;
    }
    // 3. The subtree is done: one level outwards, or the end.
    if (st_top == 0) {
      if (!Searchable(this_parent)) {
        SearchIsFinished = yes;
        return null_handle;
      }
      Push(this_parent);
      OpenStillLookingWindow();
    }
    // 4. The next sub-menu.
    handle next = store[--st_top];
    qu_base = qu_tail = qu_head = st_top;
    if (!Searched(next)) ProcessMenu(next);
  }
}

void Search(boolean NewSearch) {
  if (NewSearch || !search_term[0] || SearchIsFinished || !SearchStarted) {
    InputSearch();
    if (EditSearchOpt.response == key_esc || !search_term[0]) {
      search_return.h = null_handle;
      return;
    }
    InitSearch();
  }
  OpenInterruptWindow();
  handle hit = DoSearch();
  CloseWindow();
  ShowResult(hit);
}

void CloseSearch() {
  std::free(store);
  store = nullptr;
  std::free(store_line);
  store_line = nullptr;
  store_places = 0;
  std::free(searched);
  searched = nullptr;
  searched_bytes = 0;
  std::free(text);
  text = nullptr;
  text_bytes = 0;
  SearchStarted = no;
  SearchIsFinished = no;
}

unsigned SearchStorePlaces() { return store_places; }
