// How much a change that makes many objects grows the data file, beside
// ZUB_UTIL's /import of the same tree.
//
// The tree has N items (N = 10,000, 100,000): groups of ten sub-menus of 49
// documents of 200 to 900 bytes (about 550 bytes an item, 5.5 and 57 MB
// stored), made packed, as ZUB_UTIL leaves a tree.  Each benchmark works on
// a copy of the file holding it:
//   BM_CopyGrowth             the Copy tool (DoCopy) of the tree into the root
//   BM_DirectoryImportGrowth  the Import tool (DoImport) of the tree exported
//                             to a directory (one file per document)
//   BM_UtilImportGrowth       ZUB_UTIL /import of the tree (exported once by
//                             ZUB_UTIL /export) into an empty sub-menu of a
//                             small data file, the real binary beside this one
// and reports ratio_..._growth_to_stored: how many bytes the file grew for
// each byte that what it made takes in its blocks (records' heads and data
// and their table entries, components included).  The target is at most 1.2.
// The time is not the point here (shell_tools_bench times the tools).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "shell/menu/menu.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/test_block.h"

extern char** environ;

namespace {

const std::string& BenchDir() { return BenchScratchDir("growth"); }

off_t FileLength(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// ---- the tree ---------------------------------------------------------------------

// The next object goes beside the one made last.
void Beside() {
  for (uint16_t& n : Nearby) n = kNoBlock;
  Nearby[0] = LastHandle.block;
}

handle Document(unsigned k) {
  std::string line(59, 'a');
  unsigned lines = (200 + (k * 977u) % 700u) / 60 + 1;
  std::vector<std::string> text;
  for (unsigned n = 0; n < lines; n++) {
    line[0] = static_cast<char>('a' + (k + n) % 26);
    text.push_back(line);
  }
  handle h = StoreTextLines(document, text);
  Beside();
  return h;
}

// A group: ten sub-menus of 49 documents (501 items).
handle Group(unsigned* items) {
  std::vector<StoredEntry> folders;
  for (int f = 0; f < 10; f++) {
    std::vector<StoredEntry> docs;
    for (int d = 0; d < 49; d++, ++*items) docs.push_back({"Document " + std::to_string(*items), Document(*items)});
    folders.push_back({"Folder " + std::to_string(f), MakeSubMenu(null_handle, docs)});
    Beside();
    ++*items;
  }
  handle group = MakeSubMenu(null_handle, folders);
  Beside();
  ++*items;
  return group;
}

struct Tree {
  std::string file;  // the data file whose root lists the tree as "Top"
  handle top;
  unsigned items;
};

// The shell's state around an open data file (screen, tools, the root).
void OpenShell(const std::string& file) {
  InitTools();
  InitFile(file.c_str());
  UiSetUp(false);
  Header.menu_height = 12;
  OpenWindow(10, 5, 56, 12);
  InitNavigator();
  BlockSelfTestOn = no;  // the sizes do not depend on it; it only takes time
}

void CloseShell() {
  UiTearDown();
  FreeMenuList();
  CloseFile();
}

// A new line at the end of the root, as the navigator adds it for Ins.
void NewLineInRoot(const char* name) {
  ChDir(Header.RootObject);
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  menu_current = AddMenuEntry(p->last, name, null_handle, line_item);
}

const Tree& TreeOf(unsigned n) {
  static std::map<unsigned, Tree> trees;
  auto found = trees.find(n);
  if (found != trees.end()) return found->second;
  Tree t;
  t.file = BenchDir() + "/TREE_" + std::to_string(n) + ".ZUB";
  OpenShell(t.file);
  std::vector<StoredEntry> groups;
  t.items = 0;
  while (t.items < n) groups.push_back({"Group " + std::to_string(groups.size()), Group(&t.items)});
  t.top = MakeSubMenu(this_menu, groups);
  NewLineInRoot("Top");
  SaveMenu(t.top);
  CloseShell();
  return trees[n] = t;
}

// A fresh copy of the tree's file to work on.
std::string WorkCopy(const Tree& t) {
  std::string work = BenchDir() + "/WORK.ZUB";
  CopyAndSyncSeconds(t.file, work);
  return work;
}

void Report(benchmark::State& state, const char* ratio, const Tree& t, off_t grown, size_t stored) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * t.items);
  state.counters["grown_MB"] = static_cast<double>(grown) / 1e6;
  state.counters["stored_MB"] = static_cast<double>(stored) / 1e6;
  state.counters[ratio] = stored > 0 ? static_cast<double>(grown) / static_cast<double>(stored) : 0;
}

// ---- the shell's tools ----------------------------------------------------------

void BM_CopyGrowth(benchmark::State& state) {
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  off_t grown = 0;
  size_t stored = 0;
  for (auto _ : state) {
    std::string work = WorkCopy(t);
    OpenShell(work);
    off_t before = FileLength(work);
    NewLineInRoot("Copy");
    tool.h = t.top;
    tool.menu = Header.RootObject;
    tool.newmenu = UpdateSaveMenu();
    DoCopy();
    FlushBuffer();
    if (ChangeWillNotBeStored()) state.SkipWithError(NotStoredReason);
    grown = FileLength(work) - before;
    stored = StoredBytesOfTree(menu_current->h);
    CloseShell();
  }
  Report(state, "ratio_copy_growth_to_stored", t, grown, stored);
}

// The tree as a directory of its own, exported once by the Export tool.
std::string TreeDirectory(const Tree& t) {
  std::string dir = BenchDir() + "/tree_" + std::to_string(t.items);
  if (FileLength(dir) > 0) return dir;
  ::mkdir(dir.c_str(), 0700);
  OpenShell(t.file);
  int fd = DosOpenDirectory(dir.c_str());
  RecursivelyExport(fd, t.top, "Top");
  DosClose(fd);
  CloseShell();
  return dir;
}

void BM_DirectoryImportGrowth(benchmark::State& state) {
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  std::string dir = TreeDirectory(t);
  off_t grown = 0;
  size_t stored = 0;
  for (auto _ : state) {
    std::string work = WorkCopy(t);
    OpenShell(work);
    off_t before = FileLength(work);
    NewLineInRoot("Imported");
    tool.operation = to_import;
    tool.newmenu = UpdateSaveMenu();
    std::snprintf(tool.filename, sizeof tool.filename, "%s", dir.c_str());
    DoImport();
    FlushBuffer();
    if (ChangeWillNotBeStored()) state.SkipWithError(NotStoredReason);
    grown = FileLength(work) - before;
    stored = StoredBytesOfTree(menu_current->h);
    CloseShell();
  }
  Report(state, "ratio_directory_import_growth_to_stored", t, grown, stored);
}

// ---- ZUB_UTIL ---------------------------------------------------------------------

void BM_UtilImportGrowth(benchmark::State& state) {
  const Tree& t = TreeOf(static_cast<unsigned>(state.range(0)));
  std::string exported = BenchDir() + "/EXPORTED_" + std::to_string(t.items) + ".ZUB";
  if (FileLength(exported) == 0 && !RunUtil("/export", t.file, t.top, exported))
    state.SkipWithError(("cannot run " + UtilPath()).c_str());
  std::string dest = BenchDir() + "/DEST.ZUB";
  off_t grown = 0;
  size_t stored = 0;
  for (auto _ : state) {
    std::remove(dest.c_str());
    OpenShell(dest);
    handle target = MakeSubMenu(this_menu, {});
    NewLineInRoot("Imported");
    SaveMenu(target);
    CloseShell();
    off_t before = FileLength(dest);
    if (!RunUtil("/import", exported, target, dest)) state.SkipWithError("the import failed");
    grown = FileLength(dest) - before;
    OpenShell(dest);
    stored = StoredBytesOfTree(target);
    CloseShell();
  }
  Report(state, "ratio_util_import_growth_to_stored", t, grown, stored);
}

}  // namespace

BENCHMARK(BM_CopyGrowth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectoryImportGrowth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UtilImportGrowth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchDir());  // the trees are large
  return 0;
}
