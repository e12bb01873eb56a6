// The document editor's costs that a user feels: opening and storing a
// document at the largest stored size, typing or deleting at the start
// of a long word-wrapped paragraph, where every key reflows the paragraph
// down to its end (time per key), and the field editor's wait for a key
// with the recovery file on and off in the largest document (the text
// handed to the writer every 200 keys is in the time; its write and sync
// run on the writer thread), reported as ratio_key_with_recovery_to_without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/input.h"
#include "shell/editor/editor.h"
#include "shell/editor/recover.h"
#include "shell/help/help.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

namespace {

std::string data_file;  // the scratch data file of this run

void EditorSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  InputUseVirtualClock(true);
  char name[] = "/tmp/zub_editor_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  std::remove(name);
  data_file = std::string(name) + ".ZUB";
  InitFile(data_file.c_str());
  const uint8_t colours[12] = {0x1E, 0x1C, 0x1C, 0x1B, 0x70, 0x3E, 0x3C, 0x3C, 0x2E, 0x1F, 0x70, 0x30};
  uint8_t* header_colours = &Header.editor;
  for (int i = 0; i < 12; i++) header_colours[i] = colours[i];
  InitHelp();
  InitIO();
}

// A document just under the stored size limit: lines of 76 characters.
handle MakeMaxDocument() {
  const int kLines = 798;  // 4 + 798 * 77 = 61,450 bytes stored
  LargeObject* L = LargeCreate(document, 4 + kLines * 77);
  DocHeader DH = {2, 76};
  LargePutHeader(L, &DH);
  std::string line(76, 'x');
  for (int i = 0; i < kLines; i++) {
    std::snprintf(&line[0], 8, "%07d", i);
    line[7] = ' ';
    LargePuts(line.c_str(), L);
    LargePutc('\n', L);
  }
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

// Opening reads and lays out every line; storing writes them all back.
void BM_OpenAndStoreMaxDocument(benchmark::State& state) {
  EditorSetUp();
  handle h = MakeMaxDocument();
  for (auto _ : state) {
    InitEditor(h, document);
    Modified = yes;
    ch = 0;
    FinishEditor(h);
    FlushBuffer();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 61450);
}
BENCHMARK(BM_OpenAndStoreMaxDocument)->Unit(benchmark::kMillisecond);

// A paragraph of `lines` word-wrapped lines of the given width, as word
// wrap leaves it: each line but the last ends with the soft-break marker.
void OpenParagraph(int width, int lines) {
  InitEditor(null_handle, document);
  ResizeWindow(width);
  editor_node* last = nullptr;
  std::string line;
  auto emit = [&](const std::string& text) {
    last = last ? NewLineAfter(last, text.c_str()) : AssignString(root, text.c_str());
  };
  for (int n = 0, made = 0; made < lines - 1; n++) {
    std::string word = "word" + std::to_string(n % 97);
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      emit(line + static_cast<char>(kSoftBreak));
      made++;
      line = word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
  }
  emit(line);
  current = root;
  Cursor.x = 0;
  Cursor.y = 0;
}

void CloseParagraph() {
  Modified = no;
  ch = 0;
  FinishEditor(null_handle);
}

// Typing one character at the start: the first line overflows and every
// line of the paragraph passes its last word on.
void BM_TypeAtStartOfLongParagraph(benchmark::State& state) {
  EditorSetUp();
  OpenParagraph(76, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text = std::string("a") + current->s;
    current = AssignString(current, text.c_str());
    Cursor.x = 1;
    if (static_cast<int>(text.size()) > EditDocLine.max_width) AdjustLine(current, Cursor.y);
  }
  CloseParagraph();
}
BENCHMARK(BM_TypeAtStartOfLongParagraph)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// Deleting one character at the start: the first line has room again and
// words are pulled up through the paragraph.
void BM_DeleteAtStartOfLongParagraph(benchmark::State& state) {
  EditorSetUp();
  int lines = static_cast<int>(state.range(0));
  OpenParagraph(76, lines);
  // Each deletion takes a character; a fresh paragraph (not timed) comes
  // long before this one runs short, so every deletion pulls words up
  // through the same number of lines.
  long deleted = 0;
  for (auto _ : state) {
    if (++deleted % (lines * 76 / 4) == 0) {
      state.PauseTiming();
      CloseParagraph();
      OpenParagraph(76, lines);
      state.ResumeTiming();
    }
    current = root;
    Cursor.x = 0;
    current = AssignString(current, current->s + 1);
    AdjustLineIn(current, 0);
  }
  CloseParagraph();
}
BENCHMARK(BM_DeleteAtStartOfLongParagraph)->Arg(500)->Unit(benchmark::kMicrosecond);

// One key through the field editor's key wait, the key already typed: the
// largest document open and changed, the recovery file off (0) or on (1).
// The run with it on reports its time per key against the run without.
double key_seconds_without = 0;
void BM_KeyWaitInLargestDocument(benchmark::State& state) {
  EditorSetUp();
  bool on = state.range(0) == 1;
  handle h = MakeMaxDocument();
  if (on) InitRecover(data_file.c_str());
  InitEditor(h, document);
  Modified = yes;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    InputFeed("x");
    benchmark::DoNotOptimize(RecoverGetKey(&EditDocLine));
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  double per_key = state.iterations() ? took.count() / static_cast<double>(state.iterations()) : 0;
  if (!on) key_seconds_without = per_key;
  if (on && key_seconds_without > 0) {
    state.counters["ratio_key_with_recovery_to_without"] = per_key / key_seconds_without;
    // What the key that hands the text over pays, beyond the others.
    state.counters["handover_us"] = (per_key - key_seconds_without) * kRecoverKeys * 1e6;
  }
  Modified = no;
  ch = 0;
  FinishEditor(h);
  RecoverWaitForWriter();
  CloseRecover();
  std::remove((data_file + "-recover").c_str());
}
BENCHMARK(BM_KeyWaitInLargestDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
