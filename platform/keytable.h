// Key table: the terminal's byte sequences as BIOS keyboard codes.
//
// Owns one constant table from named keys to the (scan, char) pairs the IBM
// PC enhanced keyboard BIOS reports for them plain, with Shift, with Ctrl and
// with Alt, and the list of byte sequences terminals send for each.  At first
// use the list is turned into a lookup structure holding every sequence,
// including the xterm forms with a modifier parameter (`CSI 1;5A`).
//
// KeyDecode looks at the front of a byte buffer and answers, as a terminal
// key parser must: one event (a key, a mouse report) and how many bytes it
// took; partial (the bytes so far begin a longer sequence, wait for more);
// or drop (bytes that mean nothing to us).  With `settle` set the caller's
// short delay has run out: a lone ESC is the Esc key, a partial sequence
// is resolved as far as it goes.  It never reads past `n` bytes.
#ifndef ZUB_PLATFORM_KEYTABLE_H
#define ZUB_PLATFORM_KEYTABLE_H

#include <cstddef>
#include <cstdint>

enum KeyEventKind : uint8_t {
  kEventKey = 0,     // a key: scan, ch, shift
  kEventMouse = 1,   // an SGR mouse report: button, col, row, press
  kEventText = 2,    // a typed character code page 437 lacks, as the plain
                     // characters that stand for it (text, text_len)
  kEventNoForm = 3,  // a typed character with no form here: the bell
};

struct KeyEvent {
  KeyEventKind kind;  // what this event is
  uint8_t scan;       // key: BIOS scan code (0 for plain characters)
  uint8_t ch;         // key: BIOS character (0 or 0xE0 for extended keys)
  uint16_t shift;     // key: BIOS shift-state bits held with it
  uint16_t button;    // mouse: the report's button field (b of CSI < b;x;y)
  uint16_t col;       // mouse: cell column, 0-based, clamped to 0..999
  uint16_t row;       // mouse: cell row, 0-based, clamped to 0..999
  bool press;         // mouse: 'M' (press or motion) rather than 'm'
  uint8_t text[4];    // text: the CP437 characters typed, one key each
  uint8_t text_len;   // text: how many (1 to 3)
};

enum KeyDecodeResult {
  kDecodeEvent = 0,    // *ev holds an event of *used bytes
  kDecodePartial = 1,  // wait for more bytes (never with settle)
  kDecodeDrop = 2,     // *used bytes mean nothing: discard them
};

KeyDecodeResult KeyDecode(const uint8_t* p, size_t n, bool settle, KeyEvent* ev, size_t* used);

// The BIOS pair of the Esc key, for tests and callers that synthesise it.
inline constexpr uint8_t kScanEsc = 0x01;

#endif  // ZUB_PLATFORM_KEYTABLE_H
