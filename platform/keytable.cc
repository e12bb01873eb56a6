// Key table and decoder: terminal byte sequences to BIOS (scan, char, shift).
//
// The constant tables below are the whole knowledge of keys:
//  - kNamedKeys: what the IBM PC enhanced keyboard BIOS reports for each
//    cursor, editing and function key, plain and with Shift, Ctrl or Alt.
//    The grey cursor block reports character 0xE0, function keys 0; with Alt
//    every key reports character 0.  Shift does not change the pair of a
//    cursor key, only the shift state that comes with it.
//  - kSequences: the byte sequences xterm, tmux, rxvt and the Linux console
//    send for those keys, each with its form: a fixed sequence, a CSI/SS3
//    letter form that takes a modifier as `CSI 1;m X`, or a `CSI n ~` form
//    that takes one as `CSI n;m ~` (rxvt: `CSI n ^`, `CSI n $`, `CSI n @`).
//  - kControlKeys and kAltKeys: the single bytes of control characters and
//    ESC followed by a letter or digit (Alt).
// BuildKeyTable turns them into one ordered map, at first use.  KeyDecode
// then finds the longest table entry at the front of the buffer, reports a
// partial match while the buffer could still grow into a longer entry, and
// falls back to SGR mouse reports, CSI grammar (unknown sequences are
// swallowed whole, never typed as text) and UTF-8 text mapped to CP437: a
// character code page 437 lacks types its plain stand-in (curly quotes,
// dashes, the ellipsis) or, with none, is reported as having no form.
#include "platform/keytable.h"

#include <map>
#include <string>
#include <string_view>

#include "platform/dosfile.h"
#include "platform/input.h"

namespace {

struct BiosPair {
  uint8_t scan;  // BIOS scan code
  uint8_t ch;    // BIOS character
};

// One key as the BIOS reports it in its four shift forms.
struct NamedKey {
  BiosPair plain;  // no modifier
  BiosPair shift;  // with Shift
  BiosPair ctrl;   // with Ctrl (and Ctrl+Shift)
  BiosPair alt;    // with Alt (wins over the others)
};

enum NamedKeyId {
  nk_up, nk_down, nk_right, nk_left, nk_home, nk_end, nk_pgup, nk_pgdn,
  nk_ins, nk_del, nk_f1, nk_f2, nk_f3, nk_f4, nk_f5, nk_f6, nk_f7, nk_f8,
  nk_f9, nk_f10, nk_f11, nk_f12, nk_count
};

// Indexed by NamedKeyId.
constexpr NamedKey kNamedKeys[nk_count] = {
    {{0x48, 0xE0}, {0x48, 0xE0}, {0x8D, 0xE0}, {0x98, 0x00}},  // Up
    {{0x50, 0xE0}, {0x50, 0xE0}, {0x91, 0xE0}, {0xA0, 0x00}},  // Down
    {{0x4D, 0xE0}, {0x4D, 0xE0}, {0x74, 0xE0}, {0x9D, 0x00}},  // Right
    {{0x4B, 0xE0}, {0x4B, 0xE0}, {0x73, 0xE0}, {0x9B, 0x00}},  // Left
    {{0x47, 0xE0}, {0x47, 0xE0}, {0x77, 0xE0}, {0x97, 0x00}},  // Home
    {{0x4F, 0xE0}, {0x4F, 0xE0}, {0x75, 0xE0}, {0x9F, 0x00}},  // End
    {{0x49, 0xE0}, {0x49, 0xE0}, {0x84, 0xE0}, {0x99, 0x00}},  // PgUp
    {{0x51, 0xE0}, {0x51, 0xE0}, {0x76, 0xE0}, {0xA1, 0x00}},  // PgDn
    {{0x52, 0xE0}, {0x52, 0xE0}, {0x92, 0xE0}, {0xA2, 0x00}},  // Ins
    {{0x53, 0xE0}, {0x53, 0xE0}, {0x93, 0xE0}, {0xA3, 0x00}},  // Del
    {{0x3B, 0x00}, {0x54, 0x00}, {0x5E, 0x00}, {0x68, 0x00}},  // F1
    {{0x3C, 0x00}, {0x55, 0x00}, {0x5F, 0x00}, {0x69, 0x00}},  // F2
    {{0x3D, 0x00}, {0x56, 0x00}, {0x60, 0x00}, {0x6A, 0x00}},  // F3
    {{0x3E, 0x00}, {0x57, 0x00}, {0x61, 0x00}, {0x6B, 0x00}},  // F4
    {{0x3F, 0x00}, {0x58, 0x00}, {0x62, 0x00}, {0x6C, 0x00}},  // F5
    {{0x40, 0x00}, {0x59, 0x00}, {0x63, 0x00}, {0x6D, 0x00}},  // F6
    {{0x41, 0x00}, {0x5A, 0x00}, {0x64, 0x00}, {0x6E, 0x00}},  // F7
    {{0x42, 0x00}, {0x5B, 0x00}, {0x65, 0x00}, {0x6F, 0x00}},  // F8
    {{0x43, 0x00}, {0x5C, 0x00}, {0x66, 0x00}, {0x70, 0x00}},  // F9
    {{0x44, 0x00}, {0x5D, 0x00}, {0x67, 0x00}, {0x71, 0x00}},  // F10
    {{0x85, 0x00}, {0x87, 0x00}, {0x89, 0x00}, {0x8B, 0x00}},  // F11
    {{0x86, 0x00}, {0x88, 0x00}, {0x8A, 0x00}, {0x8C, 0x00}},  // F12
};

// Modifier bits of the xterm parameter m (m - 1).
constexpr unsigned kModShift = 1, kModAlt = 2, kModCtrl = 4;

enum SequenceForm {
  form_fixed,   // exactly these bytes, with `mods` held
  form_letter,  // also CSI 1;m X for the final letter X
  form_tilde,   // CSI n ~; also CSI n;m ~ and the rxvt ^ $ @ endings
};

struct KeySequence {
  const char* bytes;  // what the terminal sends
  NamedKeyId key;     // which key it is
  SequenceForm form;  // which modified forms it has
  unsigned mods;      // modifier bits of a fixed sequence
};

constexpr KeySequence kSequences[] = {
    {"\x1b[A", nk_up, form_letter, 0},    {"\x1bOA", nk_up, form_letter, 0},
    {"\x1b[B", nk_down, form_letter, 0},  {"\x1bOB", nk_down, form_letter, 0},
    {"\x1b[C", nk_right, form_letter, 0}, {"\x1bOC", nk_right, form_letter, 0},
    {"\x1b[D", nk_left, form_letter, 0},  {"\x1bOD", nk_left, form_letter, 0},
    {"\x1b[H", nk_home, form_letter, 0},  {"\x1bOH", nk_home, form_letter, 0},
    {"\x1b[F", nk_end, form_letter, 0},   {"\x1bOF", nk_end, form_letter, 0},
    {"\x1b[1~", nk_home, form_tilde, 0},  {"\x1b[7~", nk_home, form_tilde, 0},
    {"\x1b[4~", nk_end, form_tilde, 0},   {"\x1b[8~", nk_end, form_tilde, 0},
    {"\x1b[5~", nk_pgup, form_tilde, 0},  {"\x1b[6~", nk_pgdn, form_tilde, 0},
    {"\x1b[2~", nk_ins, form_tilde, 0},   {"\x1b[3~", nk_del, form_tilde, 0},
    {"\x1bOP", nk_f1, form_letter, 0},    {"\x1bOQ", nk_f2, form_letter, 0},
    {"\x1bOR", nk_f3, form_letter, 0},    {"\x1bOS", nk_f4, form_letter, 0},
    {"\x1b[11~", nk_f1, form_tilde, 0},   {"\x1b[12~", nk_f2, form_tilde, 0},
    {"\x1b[13~", nk_f3, form_tilde, 0},   {"\x1b[14~", nk_f4, form_tilde, 0},
    {"\x1b[15~", nk_f5, form_tilde, 0},   {"\x1b[17~", nk_f6, form_tilde, 0},
    {"\x1b[18~", nk_f7, form_tilde, 0},   {"\x1b[19~", nk_f8, form_tilde, 0},
    {"\x1b[20~", nk_f9, form_tilde, 0},   {"\x1b[21~", nk_f10, form_tilde, 0},
    {"\x1b[23~", nk_f11, form_tilde, 0},  {"\x1b[24~", nk_f12, form_tilde, 0},
    // Linux console function keys.
    {"\x1b[[A", nk_f1, form_fixed, 0},    {"\x1b[[B", nk_f2, form_fixed, 0},
    {"\x1b[[C", nk_f3, form_fixed, 0},    {"\x1b[[D", nk_f4, form_fixed, 0},
    {"\x1b[[E", nk_f5, form_fixed, 0},
    // rxvt: Shift+arrows and Ctrl+arrows.
    {"\x1b[a", nk_up, form_fixed, kModShift},   {"\x1b[b", nk_down, form_fixed, kModShift},
    {"\x1b[c", nk_right, form_fixed, kModShift}, {"\x1b[d", nk_left, form_fixed, kModShift},
    {"\x1bOa", nk_up, form_fixed, kModCtrl},    {"\x1bOb", nk_down, form_fixed, kModCtrl},
    {"\x1bOc", nk_right, form_fixed, kModCtrl}, {"\x1bOd", nk_left, form_fixed, kModCtrl},
};

struct ControlKey {
  uint8_t byte;    // the byte the terminal sends
  BiosPair pair;   // what the BIOS reports
  uint16_t shift;  // shift state that comes with it
};

constexpr ControlKey kControlKeys[] = {
    {0x00, {0x39, 0x20}, kShiftCtrl},  // Ctrl+Space: a blank
    {0x01, {0x1E, 0x01}, kShiftCtrl}, {0x02, {0x30, 0x02}, kShiftCtrl},
    {0x03, {0x2E, 0x03}, kShiftCtrl}, {0x04, {0x20, 0x04}, kShiftCtrl},
    {0x05, {0x12, 0x05}, kShiftCtrl}, {0x06, {0x21, 0x06}, kShiftCtrl},
    {0x07, {0x22, 0x07}, kShiftCtrl}, {0x08, {0x23, 0x08}, kShiftCtrl},
    {0x09, {0x0F, 0x09}, 0},          // Tab
    {0x0A, {0x1C, 0x0A}, kShiftCtrl},  // Ctrl+J stands for Ctrl+Enter
    {0x0B, {0x25, 0x0B}, kShiftCtrl}, {0x0C, {0x26, 0x0C}, kShiftCtrl},
    {0x0D, {0x1C, 0x0D}, 0},          // Enter
    {0x0E, {0x31, 0x0E}, kShiftCtrl}, {0x0F, {0x18, 0x0F}, kShiftCtrl},
    {0x10, {0x19, 0x10}, kShiftCtrl}, {0x11, {0x10, 0x11}, kShiftCtrl},
    {0x12, {0x13, 0x12}, kShiftCtrl}, {0x13, {0x1F, 0x13}, kShiftCtrl},
    {0x14, {0x14, 0x14}, kShiftCtrl}, {0x15, {0x16, 0x15}, kShiftCtrl},
    {0x16, {0x2F, 0x16}, kShiftCtrl}, {0x17, {0x11, 0x17}, kShiftCtrl},
    {0x18, {0x2D, 0x18}, kShiftCtrl}, {0x19, {0x15, 0x19}, kShiftCtrl},
    {0x1A, {0x2C, 0x1A}, kShiftCtrl},
    {0x1C, {0x2B, 0x1C}, kShiftCtrl}, {0x1D, {0x1B, 0x1D}, kShiftCtrl},
    {0x1E, {0x07, 0x1E}, kShiftCtrl}, {0x1F, {0x0C, 0x1F}, kShiftCtrl},
    {0x7F, {0x0E, 0x08}, 0},          // Backspace
};

// Scan codes of the letter keys a..z and of Alt with the digits 1..9, 0.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t kAltDigitScan[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B,
                                       0x7C, 0x7D, 0x7E, 0x7F, 0x80};  // '0'..'9'

constexpr BiosPair kEscPair = {kScanEsc, 0x1B};
constexpr size_t kMaxCsi = 64;    // a longer unfinished CSI is dropped
constexpr unsigned kMaxParam = 9999;

struct TableEntry {
  BiosPair pair;   // what the BIOS reports
  uint16_t shift;  // shift state with it
};

std::map<std::string, TableEntry, std::less<>> key_table;  // all sequences
size_t key_table_longest = 0;                             // longest sequence
bool key_table_built = false;                             // built at first use

uint16_t ShiftBits(unsigned mods) {
  return static_cast<uint16_t>(((mods & kModShift) ? kShiftLeft : 0) |
                               ((mods & kModCtrl) ? kShiftCtrl : 0) |
                               ((mods & kModAlt) ? kShiftAlt : 0));
}

TableEntry EntryFor(NamedKeyId key, unsigned mods) {
  const NamedKey& k = kNamedKeys[key];
  BiosPair p = k.plain;
  if (mods & kModAlt) p = k.alt;
  else if (mods & kModCtrl) p = k.ctrl;
  else if (mods & kModShift) p = k.shift;
  return {p, ShiftBits(mods)};
}

void AddEntry(const std::string& bytes, TableEntry e) {
  key_table.emplace(bytes, e);  // the first form listed wins
  if (bytes.size() > key_table_longest) key_table_longest = bytes.size();
}

void AddSequence(const KeySequence& s) {
  std::string base = s.bytes;
  AddEntry(base, EntryFor(s.key, s.mods));
  if (s.form == form_letter) {
    for (unsigned m = 2; m <= 8; m++)
      AddEntry("\x1b[1;" + std::to_string(m) + base.back(), EntryFor(s.key, m - 1));
  } else if (s.form == form_tilde) {
    std::string head = base.substr(0, base.size() - 1);  // ESC [ n
    for (unsigned m = 2; m <= 8; m++)
      AddEntry(head + ";" + std::to_string(m) + "~", EntryFor(s.key, m - 1));
    AddEntry(head + "$", EntryFor(s.key, kModShift));
    AddEntry(head + "^", EntryFor(s.key, kModCtrl));
    AddEntry(head + "@", EntryFor(s.key, kModCtrl | kModShift));
  }
}

void BuildKeyTable() {
  for (const KeySequence& s : kSequences) AddSequence(s);
  AddEntry("\x1b[Z", {{0x0F, 0x00}, kShiftLeft});  // Shift+Tab
  for (const ControlKey& c : kControlKeys)
    AddEntry(std::string(1, static_cast<char>(c.byte)), {c.pair, c.shift});
  for (int i = 0; i < 26; i++) {
    TableEntry alt = {{kLetterScan[i], 0x00}, kShiftAlt};
    AddEntry(std::string("\x1b") + static_cast<char>('a' + i), alt);
    AddEntry(std::string("\x1b") + static_cast<char>('A' + i), alt);
  }
  for (int d = 0; d < 10; d++)
    AddEntry(std::string("\x1b") + static_cast<char>('0' + d), {{kAltDigitScan[d], 0x00}, kShiftAlt});
  key_table_built = true;
}

void SetKey(KeyEvent* ev, BiosPair p, uint16_t shift) {
  *ev = {};
  ev->kind = kEventKey;
  ev->scan = p.scan;
  ev->ch = p.ch;
  ev->shift = shift;
}

// Whether some table entry is longer than `b` and begins with it.
bool CouldGrow(std::string_view b) {
  if (b.size() >= key_table_longest) return false;
  auto it = key_table.lower_bound(b);
  if (it != key_table.end() && it->first == b) ++it;
  return it != key_table.end() && it->first.size() > b.size() &&
         std::string_view(it->first).substr(0, b.size()) == b;
}

// The longest table entry at the front of `b`, or null.
const TableEntry* LongestEntry(std::string_view b, size_t* len) {
  for (size_t l = b.size() < key_table_longest ? b.size() : key_table_longest; l > 0; l--) {
    auto it = key_table.find(b.substr(0, l));
    if (it != key_table.end()) {
      *len = l;
      return &it->second;
    }
  }
  return nullptr;
}

enum CsiShape { csi_incomplete, csi_complete, csi_malformed };

// The extent of the control sequence ESC [ params intermediates final at
// the front of p: *len is its length (complete), or the bytes before the
// byte that breaks it (malformed).
CsiShape ScanCsi(const uint8_t* p, size_t n, size_t* len) {
  size_t i = 2;
  while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) i++;
  while (i < n && p[i] >= 0x20 && p[i] <= 0x2F) i++;
  *len = i;
  if (i == n) return i >= kMaxCsi ? csi_malformed : csi_incomplete;
  if (p[i] >= 0x40 && p[i] <= 0x7E) {
    *len = i + 1;
    return csi_complete;
  }
  return csi_malformed;
}

// ESC [ < b ; col ; row M|m.  Returns false when the bytes are not such a
// report (the CSI grammar then decides).
bool ParseSgrMouse(const uint8_t* p, size_t n, KeyEvent* ev, size_t* used, bool* partial) {
  unsigned param[3] = {0, 0, 0};
  int count = 0;
  bool digits = false;
  *partial = false;
  for (size_t i = 3; i < n && i < kMaxCsi; i++) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (count > 2) return false;
      param[count] = param[count] * 10 + (c - '0');
      if (param[count] > kMaxParam) param[count] = kMaxParam;
      digits = true;
    } else if (c == ';') {
      if (!digits || ++count > 2) return false;
      digits = false;
    } else if ((c == 'M' || c == 'm') && count == 2 && digits) {
      *ev = {};
      ev->kind = kEventMouse;
      ev->button = static_cast<uint16_t>(param[0]);
      ev->col = static_cast<uint16_t>(param[1] > 0 ? param[1] - 1 : 0);
      ev->row = static_cast<uint16_t>(param[2] > 0 ? param[2] - 1 : 0);
      ev->press = c == 'M';
      *used = i + 1;
      return true;
    } else {
      return false;
    }
  }
  *partial = n < kMaxCsi;
  return *partial;
}

// The UTF-8 character at the front of p as a CP437 key.
KeyDecodeResult DecodeText(const uint8_t* p, size_t n, bool settle, KeyEvent* ev, size_t* used) {
  *used = 1;
  uint8_t lead = p[0];
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4) return kDecodeDrop;
  unsigned cp = lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; k++) {
    if (k >= n) return settle ? kDecodeDrop : kDecodePartial;
    if ((p[k] & 0xC0) != 0x80) return kDecodeDrop;
    if (k == 1 && ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0) ||
                   (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90)))
      return kDecodeDrop;  // overlong, surrogate or beyond U+10FFFF
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  *used = len;
  if (cp == 0xA0) cp = 0x20;  // a no-break space types a blank
  int c = UnicodeToCp437(cp);
  // Only real characters: not the graphic forms of control codes, and not
  // 0xFF, the editor's soft-break marker.
  if (c >= 0x20 && c != 0x7F && c != 0xFF) {
    SetKey(ev, {0x00, static_cast<uint8_t>(c)}, 0);
    return kDecodeEvent;
  }
  *ev = {};
  ev->kind = kEventNoForm;
  const char* stand_in = c < 0 ? UnicodeStandIn(cp) : nullptr;
  if (stand_in) {
    ev->kind = kEventText;
    for (size_t k = 0; stand_in[k] != '\0' && k < sizeof ev->text; k++)
      ev->text[ev->text_len++] = static_cast<uint8_t>(stand_in[k]);
  }
  return kDecodeEvent;
}

// ESC not followed by anything in the table.
KeyDecodeResult DecodeEscape(const uint8_t* p, size_t n, bool settle, KeyEvent* ev, size_t* used) {
  *used = 1;
  if (n >= 2 && p[1] == '[') {
    size_t len = 0;
    CsiShape shape = ScanCsi(p, n, &len);
    if (shape == csi_incomplete && !settle) return kDecodePartial;
    if (shape != csi_incomplete) {
      *used = len;
      return kDecodeDrop;  // a sequence we do not know: swallow it whole
    }
  } else if (n >= 3 && p[1] == 'O' && p[2] >= 0x40 && p[2] <= 0x7E) {
    *used = 3;
    return kDecodeDrop;
  } else if (n == 1 && !settle) {
    return kDecodePartial;
  }
  SetKey(ev, kEscPair, 0);
  return kDecodeEvent;
}

}  // namespace

KeyDecodeResult KeyDecode(const uint8_t* p, size_t n, bool settle, KeyEvent* ev, size_t* used) {
  if (!key_table_built) BuildKeyTable();
  *used = 0;
  if (n == 0) return kDecodePartial;
  if (n >= 3 && p[0] == 0x1B && p[1] == '[' && p[2] == '<') {
    bool partial = false;
    if (ParseSgrMouse(p, n, ev, used, &partial)) {
      if (!partial) return kDecodeEvent;
      if (!settle) return kDecodePartial;
      *used = n < kMaxCsi ? n : kMaxCsi;
      return kDecodeDrop;
    }
  }
  std::string_view b(reinterpret_cast<const char*>(p), n);
  if (!settle && CouldGrow(b)) return kDecodePartial;
  size_t len = 0;
  const TableEntry* e = LongestEntry(b, &len);
  if (e != nullptr && len == 2 && p[0] == 0x1B && p[1] == 'O' && n > 2)
    e = nullptr;  // ESC O with a byte after it is an SS3 key, never Alt+O
  if (e != nullptr) {
    SetKey(ev, e->pair, e->shift);
    *used = len;
    return kDecodeEvent;
  }
  if (p[0] == 0x1B) return DecodeEscape(p, n, settle, ev, used);
  if (p[0] >= 0x20 && p[0] < 0x7F) {
    SetKey(ev, {0x00, p[0]}, 0);
    *used = 1;
    return kDecodeEvent;
  }
  return DecodeText(p, n, settle, ev, used);
}
