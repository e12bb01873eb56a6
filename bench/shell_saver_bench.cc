// The screen saver's output: the bytes a running saver sends to the
// terminal per second of (virtual) time, beside a full redraw of the
// screen.  A saver is meant to cost next to nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/io_keys.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"

namespace {

constexpr uint32_t kSaverTicks = 182 * 10;  // ten seconds of saver per run

void BM_SaverOutput(benchmark::State& state) {
  UiSetUp(false);
  Header.saver_bias = 0;
  std::string out;
  VideoCaptureOutput(&out);
  VideoInvalidate();
  VideoPresent();
  double full_redraw = static_cast<double>(out.size());
  long bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    InputScheduleFeed(TickCount() + kSaverTicks, "x");
    out.clear();
    ScreenSaver();
    bytes += static_cast<long>(out.size());
    seconds += kSaverTicks / 18.2;
  }
  VideoCaptureOutput(nullptr);
  UiTearDown();
  double per_second = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  state.counters["bytes_per_second"] = per_second;
  state.counters["full_redraw_bytes"] = full_redraw;
  // A saver sending one full screen a second would score 1.
  state.counters["ratio_saver_to_a_redraw_a_second"] = full_redraw > 0 ? per_second / full_redraw : 0;
}
BENCHMARK(BM_SaverOutput)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
