// IO, the screen saver: a colour-diffusion pattern over the whole screen.
//
// The screen is saved, then filled with full blocks in random colours; at
// each step one random cell takes the colour of one of its neighbours, so
// colours spread and die out.  The bias setting of the header chooses the
// pattern: 0 and 1 let a darkening step pull in dark colours now and then
// (with 0 black spreads too), 2 diffuses only; 3 switches the saver off.
// Once at most three colours are left it waits about five seconds and
// starts afresh.  Any key or mouse action ends it and is swallowed; F1
// opens the saver's help topic.  The saved screen comes back exactly.
//
// The diffusion runs a fixed number of steps per clock tick and waits for
// the tick in between, so a running saver costs little and a key ends it
// within a tick.
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/help/help_table.h"
#include "shell/screen/help_services.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"

namespace {

constexpr int kCells = kScreenRows * kScreenCols;
constexpr int kStepsPerTick = 16;        // diffusion steps between two ticks: a few
                                         // hundred cells a second reach the terminal
constexpr int kChangesPerCount = 2000;   // colours are counted after this many
constexpr int kFewestColours = 3;        // at most this many left: start again
constexpr int kRestartTicks = 90;        // wait before starting again
constexpr uint8_t kFullBlock = 0xDB;

// Neighbour offsets: north, west, east and south-east appear twice.
constexpr int kOffsets[12] = {-81, -80, -79, -1, +1, +79, +80, +81, -80, -1, +1, +81};

uint32_t saver_seed = 0x2545F491u;  // state of the pseudo-random generator

int Random(int n) {
  saver_seed = saver_seed * 1103515245u + 12345u;
  return static_cast<int>((saver_seed >> 8) % static_cast<uint32_t>(n));
}

int Wrap(int cell) { return cell < 0 ? cell + kCells : cell >= kCells ? cell - kCells : cell; }

void RandomFill() {
  for (int i = 0; i < kCells; i++) screen[i] = {kFullBlock, static_cast<uint8_t>(Random(16))};
}

// The darkening step: P takes the darkest suitable neighbour colour.
void Darken(int p, int bias) {
  int best = screen[p].attr;
  for (int off : kOffsets) {
    int a = screen[Wrap(p + off)].attr;
    if ((bias == 0 && a == 0) || (a < 8 && best > 8)) best = a;
  }
  screen[p].attr = static_cast<uint8_t>(best);
}

// One diffusion step; true when it counted as a change.
bool Step(int bias) {
  int p = Random(kCells);
  int off;
  if (bias < 2) {
    int q = Random(49);
    if (q == 48) {
      Darken(p, bias);
      return false;
    }
    off = kOffsets[q / 4];
  } else {
    off = kOffsets[Random(12)];
  }
  screen[p].attr = screen[Wrap(p + off)].attr;
  return true;
}

int ColoursLeft() {
  bool seen[16] = {};
  int n = 0;
  for (int i = 0; i < kCells; i++) {
    int c = screen[i].attr & 0x0F;
    if (!seen[c]) {
      seen[c] = true;
      n++;
    }
  }
  return n;
}

// A key or a mouse action that ends the saver: the key's code, -1 for a
// mouse action, 0 for none.
int InputToStop() {
  if (KbdReady()) return GetKey();
  if (mouse.Installed) {
    gmouse(mouse_read);
    if ((mouse.buttons & 7) || mouse.new_x != mouse.old_x || mouse.new_y != mouse.old_y) {
      WaitForButtonClear();  // the release belongs to the action that woke us
      gmouse(mouse_read);
      return -1;
    }
  }
  return 0;
}

// Run the diffusion until input; returns what InputToStop gave.
int Diffuse(int bias) {
  long changes = 0;
  for (;;) {
    for (int i = 0; i < kStepsPerTick; i++) {
      if (!Step(bias)) continue;
      if (++changes % kChangesPerCount != 0 || ColoursLeft() > kFewestColours) continue;
      for (uint32_t start = TickCount(); TickCount() - start <= kRestartTicks;) {
        if (int stop = InputToStop()) return stop;
        VideoPresent();
        WaitTick();
      }
      RandomFill();
    }
    if (int stop = InputToStop()) return stop;
    VideoPresent();
    WaitTick();
  }
}

}  // namespace

void ScreenSaver() {
  int bias = Header.saver_bias;
  if (bias == 3) return;
  screen_cell* saved = static_cast<screen_cell*>(std::malloc(sizeof(screen_cell) * kCells));
  if (saved == nullptr) return;
  // Given back however the saver ends (a test's unanswered wait ends it by
  // an exception).
  struct FreeOnReturn {
    void* p;
    ~FreeOnReturn() { std::free(p); }
  } saved_guard{saved};
  gmouse(mouse_disable);
  std::memcpy(saved, screen, sizeof(screen_cell) * kCells);
  int cursor_col = 0, cursor_row = 0;
  VideoGetCursor(&cursor_col, &cursor_row);
  VideoSetCursor(-1, -1);  // no cursor over the pattern
  saver_seed ^= TickCount();
  RandomFill();
  int stop = Diffuse(bias);
  std::memcpy(screen, saved, sizeof(screen_cell) * kCells);
  VideoSetCursor(cursor_col, cursor_row);
  gmouse(mouse_enable);
  if (stop == key_f1) {
    HelpContext(kHelpSaver);
    Help(he_on);
  }
}
