// FILE (shell side): Construct, Destruct, Execute, ExecuteBatch, EditBatch
// (see items.h).
#include "shell/menu/items.h"

#include <unistd.h>

#include <climits>

#include "shell/editor/editor.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/menu/history.h"
#include "shell/menu/tool_record.h"
#include "shell/screen/io_prompt.h"
#include "store/disk.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"

int argc = 0;
char** argv = nullptr;
boolean MenuInstalled = no;
boolean WantsToRunBatch = no;
static constexpr unsigned kSubMenuHead = 4;  // the back pointer


// ---- Construct ---------------------------------------------------------------

// A new sub-menu under the owner of the new line, entered at once.
static handle ConstructSubMenu() {
  handle owner = UpdateSaveMenu();
  mpointer m = NewMenu(owner);
  if (!m) {
    AbortMenuInsert();
    return null_handle;
  }
  handle made = m->h;
  SaveMenu(made);
  save_object(m);
  ChDirO(m);  // takes m over; the title is the name just typed
  return made;
}

// A new text item: the editor makes and stores it, or stores nothing when
// the user reverts.
static handle ConstructText(ItemType kind) {
  menu_node* line = menu_current;
  LastHandle = null_handle;
  tool.FromEditor = no;
  Edit(null_handle, kind);
  // The run ended through the tools: they stored the new line and may have
  // changed the list since, so the line is not looked at again.
  if (tool.FromEditor) return tool.h;
  if (menu_current != line) return null_handle;
  if (!IsNullHandle(line->h)) return line->h;     // already stored by them
  handle made = LastHandle;
  if (IsNullHandle(made) || !object_exists(made)) {
    AbortMenuInsert();
    return null_handle;
  }
  SaveMenu(made);
  return made;
}

handle Construct(ItemType NewItemType) {
  NoteChange("new item", menu_current ? menu_current->s : nullptr);
  switch (NewItemType) {
    case sub_menu:
      return ConstructSubMenu();
    case document:
    case address:
    case batch_file:
      return ConstructText(NewItemType);
    default:
      DiskAssert(false, "FILE", 1210);
      return null_handle;
  }
}

// ---- Destruct ----------------------------------------------------------------

// A sub-menu with entries: a large object, or a first entry byte that is not
// the list's closing 0.
static bool HasEntries(mpointer m) {
  if (obj_is_large(m)) return true;
  return obj_size(m) > kSubMenuHead && m->data[kSubMenuHead] != 0;
}

// Removes line p and stores its owner.  The owner is found while p is still
// current: once p is gone the current line may belong to another sub-menu.
static void RemoveLineAndSave(menu_node* p) {
  UpdateSaveMenu();
  DeleteMenuEntry(p);
  SaveMenu(null_handle);
}

void Destruct() {
  menu_node* p = menu_current;
  if (!p || p->status != line_item) return;  // only items are deleted
  NoteChange(IsLink(p->h) ? "delete of the link" : "delete", p->s);
  handle h = p->h;
  // 1. A link: only the line goes.
  if (IsLink(h)) {
    RemoveLineAndSave(p);
    return;
  }
  // 2. Deleted elsewhere.
  if (!object_exists(h)) {
    DoObjectExpiry(h);
    return;
  }
  mpointer m = open_object(h);
  if (!m) return;
  // 3. A sub-menu with entries: keep it, or bring its entries here first.
  if (obj_type(m) == sub_menu && HasEntries(m)) {
    int answer = GetEnum("The directory is not empty. Shall we:", "Leave it/Bring its items here",
                         kHelpNotEmpty, kHelpNotEmpty, 0);
    if (answer != 1) {
      free_object(m);
      return;
    }
    BringChildrenHere(m);
  }
  // 4. The object and all its components, then the line.
  LargeDelete(m);
  RemoveLineAndSave(p);
}

// ---- Execute ------------------------------------------------------------------

void Execute(handle h) {
  h = WithoutLink(h);
  if (!object_exists(h)) {
    DoObjectExpiry(h);
    return;
  }
  mpointer m = open_object(h);
  if (!m) return;
  ItemType kind = obj_type(m);
  switch (kind) {
    case sub_menu:
      ChDirO(m);
      return;
    case document:
    case address:
      free_object(m);
      Edit(h, kind);
      return;
    case batch_file:
      free_object(m);
      ExecuteBatch(h);
      return;
    default:
      free_object(m);
      test_ob = h;
      DiskAssert(false, "FILE", 1220);
      return;
  }
}

// ---- program items --------------------------------------------------------------

bool ReadBatchLines(handle h, std::vector<std::string>* lines) {
  lines->clear();
  h = WithoutLink(h);
  LargeObject* L = LargeOpenOfKind(h, batch_file);
  if (!L) return false;
  DocHeader DH;
  LargeGetHeader(L, &DH);
  // Byte by byte, so that no line is cut into parts; a soft-break marker
  // at a line's end stands for the blank the wrap broke at, a word-cut
  // marker for no blank.
  std::string line;
  bool continued = false;
  for (;;) {
    auto c = static_cast<uint8_t>(LargeGetch(L));
    if (c == 0) break;
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    auto end = line.empty() ? 0 : static_cast<uint8_t>(line.back());
    continued = end == kSoftBreak || end == kWordCut;
    if (continued) {
      // a soft break stands for a blank, a word cut for nothing
      if (end == kSoftBreak) line.back() = ' ';
      else line.pop_back();
      continue;
    }
    lines->push_back(line);
    line.clear();
  }
  if (!line.empty() || continued) {
    if (continued && !line.empty() && line.back() == ' ') line.pop_back();
    lines->push_back(line);
  }
  LargeClose(L);
  return true;
}

// The current directory for the batch file's return lines.
static std::string CurrentDirectory() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) return "/";
  return path;
}

void ExecuteBatch(handle h) {
  std::vector<std::string> lines;
  if (!ReadBatchLines(h, &lines)) {
    test_ob = h;
    DiskAssert(false, "FILE", 1225);
    return;
  }
  if (!MenuInstalled) {
    // Nothing would run the file: the main loop says the item can only be
    // edited, and nothing is written.
    WantsToRunBatch = yes;
    return;
  }
  std::string directory = CurrentDirectory();
  // The way back: this sub-menu, the bar on the item that was run.
  handle item = menu_current ? menu_current->h : null_handle;
  BatchPlace place{'C', directory.c_str(), ::argc, ::argv, this_menu, item};
  std::string text = BatchText(kHostBatchDialect, lines, place);
  if (!WriteBatchFile(kBatchFileName, text)) {
    Error(kBatchWriteFailed, kHelpDiskError);
    return;
  }
  WantsToRunBatch = yes;
}

void EditBatch(handle h) {
  HelpContext(kHelpProgramEdit);
  h = WithoutLink(h);
  bool is_program = false;
  if (object_exists(h)) {
    mpointer m = open_object(h);
    if (m) {
      is_program = obj_type(m) == batch_file;
      free_object(m);
    }
  }
  if (is_program) Edit(h, batch_file);
  else Error3("F6 is only used for editing programs,", "and this item is not a program. ", "");
}
