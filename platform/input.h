// Input: the BIOS keyboard and mouse services and the tick clock, decoded
// from the terminal's byte stream.
//
// Owns the key decoder (one table from byte sequence to (scan, char, shift),
// complete / partial / no match, a short timer settling a lone ESC), the
// mouse driver state fed by SGR reports, and the 18.2 Hz tick counter.
// Keys and mouse reports arrive in one ordered stream.  Tests feed bytes and
// drive a virtual clock through the same decoder.
#ifndef ZUB_PLATFORM_INPUT_H
#define ZUB_PLATFORM_INPUT_H

#include <cstddef>
#include <cstdint>

// A key as the BIOS read-key service returns it.
struct BiosKey {
  uint8_t scan;  // scan code (0 for plain characters without one)
  uint8_t ch;    // character, 0 or 0xE0 for extended keys
};

// BIOS shift-state bits.
inline constexpr uint16_t kShiftRight = 0x01;
inline constexpr uint16_t kShiftLeft = 0x02;
inline constexpr uint16_t kShiftCtrl = 0x04;
inline constexpr uint16_t kShiftAlt = 0x08;

// Keyboard service: whether a key is waiting, read it (blocking), and the
// shift state that came with the last key read.
bool KbdReady();
BiosKey KbdRead();
uint16_t KbdShiftState();
// Called once for each typed character that has no form in code page 437
// (and no plain stand-in) as it is decoded; the character itself is left
// out.  The shell rings its bell here.
extern void (*KbdNoFormHook)();

// Mouse driver: reset answers whether a mouse is there; read gives the
// position in pixels (cell * 8) and buttons (bit 0 left, 1 right, 2 middle).
bool MouseReset();
void MouseReadState(int* x_pixels, int* y_pixels, int* buttons);

// Tick counter at 18.2 per second since start.
uint32_t TickCount();
// Block until input arrives or the next tick passes (poll with a timeout).
void WaitTick();
// Block until input arrives or `ticks` ticks (at least one) have passed: a
// caller with nothing due sooner sleeps that long in one poll, instead of
// waking at every tick.
void WaitTicks(uint32_t ticks);
// How often a wait has blocked since the start (tests and benchmarks count
// the wake-ups of a waiting program).
uint32_t InputWaits();

// While a termination signal (SIGTERM, SIGHUP, a lost terminal) is pending
// and this returns true, a wait for input gives an Esc key instead of
// ending the program, so that the program can finish what the user was
// doing as Esc would; once it returns false the program ends at its next
// wait (the data file flushed, the terminal given back).  Null: end at once.
extern bool (*InputFinishBeforeEnd)();
// Whether the end waits for the program (the terminal layer asks before it
// acts on a pending signal): the hook says so and it has had fewer than 64
// Esc keys so far.
bool InputHoldsTheEnd();
// A termination signal or a lost terminal waits to be acted on: no one is
// there to answer a question.
bool InputEndPending();

// ---- for tests --------------------------------------------------------
void InputFeed(const void* bytes, size_t n);  // bytes as from the terminal
void InputFeed(const char* text);
// Virtual clock: ticks advance only by InputAdvanceTicks and by one for
// each WaitTick, so waiting loops run without real time passing.
void InputUseVirtualClock(bool on);
bool InputClockIsVirtual();  // tests are running: VideoInit leaves the terminal alone
void InputAdvanceTicks(uint32_t n);
void InputReset();                           // drop pending bytes and state
// Bytes that arrive when the virtual clock reaches `tick` (while the program
// waits in WaitTick or a test advances the clock).
void InputScheduleFeed(uint32_t tick, const char* text);
// What MouseReset answers (VideoInit sets it from its want_mouse).
void InputSetMousePresent(bool present);
// True when no byte and no event is waiting.
bool InputIdle();
// What a wait on the virtual clock does when no input is due and none can
// come any more (a question nobody answers): null, the default, aborts the
// program with a message; a test harness may throw instead, so that only
// the test that asked fails and the tests after it still run.
extern void (*InputStarvedHook)();

#endif  // ZUB_PLATFORM_INPUT_H
