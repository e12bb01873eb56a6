// TOOLS, search across the tree.  See shell/tools/search.h for what it promises.
//
// The places: store[0 .. st_top - 1] is the stack of sub-menus still to be
// searched; above it lies the queue of the entries of current_menu,
// store[qu_tail .. qu_head - 1] still to be examined.  Each entry examined
// pushes at most one sub-menu, so the stack only ever overwrites queue
// places examined already (st_top <= qu_tail).  In a queue entry bit 7 of
// ob marks a name that matched (links never enter the queue).
#include "shell/tools/search.h"

#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "shell/tools/tools.h"
#include "shell/zub.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"

boolean SearchFoundAny = no;
boolean SearchIsFinished = no;
void (*SearchStepHook)() = nullptr;

namespace {

constexpr uint16_t kNameMatch = 0x80;  // bit 7 of ob in a queue entry
constexpr uint16_t kLinkBit = 0x80;    // bit 7 of ob in a stored entry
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

// Whether Esc is waiting (or was read and not yet acted on); any other
// waiting key is read and dropped.
bool EscWaiting() {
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
  if (IsNullHandle(h) || !object_exists(h)) return nullptr;
  mpointer m = open_object(h);
  if (!m || m->type != sub_menu) {
    free_object(m);
    return nullptr;
  }
  LargeObject* L = LargeOpen(m);
  if (!L) return nullptr;
  uint8_t bytes[4] = {0, 0, 0, 0};
  LargeRead(L, bytes, sizeof bytes);
  *parent = SameHandle(h, Header.RootObject) ? null_handle : GetHandle(bytes);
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
    if (!(entry.ob & kLinkBit) && SameHandle(entry, h)) {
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
    Error("Search interrupted", kSearchHelpContext);
  } else if (!SearchFoundAny) {
    Error("I couldn't find a single occurrence of it.", kSearchHelpContext);
  } else if (IsNullHandle(hit)) {
    Error("No more occurrences.", kSearchHelpContext);
  } else if (search_return.type == sub_menu) {
    EnterMenuOfHit(search_return.h);  // the navigator shows the entry (SearchTermFound)
  } else {
    EnterMenuOfHit(search_return.menu);
    MoveToHandle(hit);
    ReprintMenu();
    Edit(hit, hit_kind == address ? address : document);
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
    if (entry.ob & kLinkBit) continue;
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
  DocHeader header;
  LargeGetHeader(L, &header);
  char line[kEditBufSize];
  SearchTermFound = 0;
  for (;;) {
    LargeGets(line, L);
    if (LargeEof(L)) break;
    if (SearchString(line)) break;
  }
  LargeClose(L);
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
  SearchStarted = no;
  SearchIsFinished = no;
}

unsigned SearchStorePlaces() { return store_places; }
