/*
 * Builds a benchmark sub-tree from the leaves up: a folder's documents are stored first, then the
 * folder, and last the sub-menu listing the folders, because each record needs its entries'
 * handles.
 */
#include "shell/testing/testing_trees.h"

#include <vector>

#include "shell/testing/testing_menu.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/large.h"

static constexpr int kDocsPerFolder = 49;

handle MakeBenchDocument(unsigned seed) {
  std::string line(63, 'a');
  LargeObject* L = LargeCreate(document, 32 * 64 + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  for (int k = 0; k < 32; k++) {
    line[0] = static_cast<char>('a' + (seed + static_cast<unsigned>(k)) % 26);
    LargePuts(line.c_str(), L);
    LargePutc('\n', L);
  }
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

handle MakeBenchTree(unsigned n, const std::string& folder_prefix, const std::string& doc_prefix) {
  std::vector<StoredEntry> folders;
  unsigned items = 0;
  while (items < n) {
    std::vector<StoredEntry> docs;
    // The folder counts as an item too, so room is kept for it: n = 51 gives 49 documents in one
    // folder, then a folder without documents.
    for (int d = 0; d < kDocsPerFolder && items + 1 < n; d++, items++)
      docs.push_back({doc_prefix + std::to_string(items), MakeBenchDocument(items)});
    folders.push_back({folder_prefix + std::to_string(folders.size()), MakeSubMenu(null_handle, docs)});
    items++;
  }
  return MakeSubMenu(this_menu, folders);
}
