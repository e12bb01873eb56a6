// The cost of a typical frame of the shell: open a message-sized window,
// print a few lines into it, present, close it, present.  Reported beside
// the bytes and time of redrawing the whole screen, so that the presenter's
// saving (only changed cells are sent) is visible.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/help/help.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"

namespace {

void FrameSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  InputUseVirtualClock(true);
  const uint8_t colours[12] = {0x1E, 0x1C, 0x1C, 0x1B, 0x70, 0x3E, 0x3C, 0x3C, 0x2E, 0x1F, 0x70, 0x30};
  uint8_t* header_colours = &Header.editor;
  for (int i = 0; i < 12; i++) header_colours[i] = colours[i];
  InitHelp();
  InitIO();
  for (int row = 0; row < 24; row++) print_attr(0, row, "A menu line of the shell with some text", 0x1C);
}

// Open, print, close: the window operations and the print family only.
void BM_WindowOpenPrintClose(benchmark::State& state) {
  FrameSetUp();
  for (auto _ : state) {
    OpenWindow(20, 3, 36, 4);
    print_attr(0, 0, "Are you sure you want to", 0x1F);
    print_attr(0, 1, "delete Letters?", 0x1F);
    print_attr(1, 3, "Yes: Delete   No: Keep it", 0x1C);
    CloseWindow();
  }
}
BENCHMARK(BM_WindowOpenPrintClose);

// The same frame with the presenter: bytes sent for the open window and
// for taking it away again.
void BM_FramePresented(benchmark::State& state) {
  FrameSetUp();
  std::string sink;
  VideoCaptureOutput(&sink);
  VideoInvalidate();
  VideoPresent();
  size_t bytes = 0;
  for (auto _ : state) {
    sink.clear();
    OpenWindow(20, 3, 36, 4);
    print_attr(0, 0, "Are you sure you want to", 0x1F);
    print_attr(0, 1, "delete Letters?", 0x1F);
    print_attr(1, 3, "Yes: Delete   No: Keep it", 0x1C);
    VideoPresent();
    CloseWindow();
    VideoPresent();
    bytes = sink.size();
  }
  VideoCaptureOutput(nullptr);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FramePresented);

// Redrawing the whole screen from nothing, for comparison.
void BM_FullRedraw(benchmark::State& state) {
  FrameSetUp();
  std::string sink;
  VideoCaptureOutput(&sink);
  size_t bytes = 0;
  for (auto _ : state) {
    sink.clear();
    VideoInvalidate();
    VideoPresent();
    bytes = sink.size();
  }
  VideoCaptureOutput(nullptr);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullRedraw);

}  // namespace

BENCHMARK_MAIN();
