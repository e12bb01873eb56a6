// TOOLS (selection and dispatch): the tool record, the word separators,
// the Tools pull-down, the Help-or-Tools pull-down, the tool window with its
// selection steps, and DoTools, which carries a tool out.
//
// A tool runs through Tools: the pull-down (SelectFunction), the tool
// window (frame at column 8, row min(tool, 8), inner 32 x 15) with the item
// (SelectExistingItem), the tool's own text and input, the confirmation,
// then DoTools at once, or, for copy, move, link and import, the request to
// walk to the new place (SelectNewItem): the navigator shows prompt_tool
// there, offers the item's name on Ins, and the main loop calls DoTools on
// the new line.  The module state `line` is the next free row of the tool
// window.  Each tool is one row of kToolChoices: its alternative of the
// pull-down, its flags (what it needs, asks and changes), its own questions
// and the function that carries it out.
//
// Consistency report of this file ("TOOLS", number):
//   700  DoTools given a tool it does not know
#include "shell/tools/tools.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "platform/video.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/history.h"
#include "shell/menu/items.h"
#include "shell/menu/menu.h"
#include "shell/screen/helpers.h"
#include "shell/screen/run_options.h"
#include "shell/tools/options.h"
#include "shell/tools/search.h"
#include "shell/tools/tools_files.h"
#include "store/disk.h"
#include "store/file_menu.h"

boolean AbortOperation = no;
boolean PickedLink = no;
void (*ToolsStartHook)() = nullptr;

static bool separator_table[128];  // the characters that separate words
static int line = 2;               // next free row of the tool window

bool IsWordSeparator(unsigned char c) { return c < 128 && separator_table[c]; }

void InitTools() {
  tool.filename[0] = 0;
  std::memset(separator_table, 0, sizeof separator_table);
  for (const char* p = " ,.;\"'`()-"; *p; p++) separator_table[static_cast<unsigned char>(*p)] = true;
}

static prompt_struct prompt_goto = {"Go to the place you want it & hit <INS>:", {key_ins}};

static constexpr int kToolWindowX = 8;
static constexpr int kToolWindowWidth = 32;
static constexpr int kToolWindowHeight = 15;

// ---- the pull-downs ------------------------------------------------------------------

// What a tool needs and does, as flags of its row.
enum ToolFlag : unsigned {
  tf_at_once = 1,     // runs straight from the pull-down, without its window
  tf_item = 2,        // needs the item under the bar (SelectExistingItem)
  tf_two_phase = 4,   // ends at a new place the user walks to (SelectNewItem)
  tf_asks_sure = 8,   // asks "Are you sure?"
  tf_changes = 16,    // changes the data file: refused on one open for reading only
};

// What a tool notes for the history of changes (NoteToolChange).
enum ToolNote { note_nothing, note_picked, note_menu, note_file, note_plain };

// One tool: its alternative of the Tools pull-down, its flags, its own
// questions in the tool window (null: none) and what carries it out.
struct ToolChoice {
  const char* text;    // as shown ("/" continues the row before)
  uint8_t key;         // its hot key
  uint16_t help;       // help context while highlighted
  tool_type tool;      // the tool
  const char* opname;  // the tool's name in messages
  unsigned flags;      // ToolFlag bits
  ToolNote note;       // what it notes for the history of changes
  void (*asks)();      // step 5 of Tools
  void (*run)();       // DoTools
};

static void AskImportFile();
static void AskExportFile();
static void AskBackupFile();
static void AskSort();
static void RunSearch();
static void RunExplodeHint();
static void RunProgramEdit();
static void RunDelete();
static void RunBackup();

static const ToolChoice kToolChoices[] = {
    {"P)rint", 'P', kHelpPrint, to_print, "print", tf_item | tf_asks_sure, note_nothing, nullptr, DoPrint},
    {"S)earch", key_f3, kHelpSearch, to_search, "search", tf_at_once, note_nothing, nullptr, RunSearch},
    {"F5)Explode", key_f5, kHelpExplode, to_explode, "explode", tf_at_once, note_nothing, nullptr, RunExplodeHint},
    {"/F6)Program Edit", key_f6, kHelpProgramEdit, to_editprog, "edit", tf_item, note_picked, nullptr,
     RunProgramEdit},
    {"C)opy", 'C', kHelpCopy, to_copy, "copy", tf_item | tf_two_phase | tf_changes, note_picked, nullptr, DoCopy},
    {"/M)ove", 'M', kHelpMove, to_move, "move", tf_item | tf_two_phase | tf_changes, note_picked, nullptr, DoMove},
    {"/L)ink", 'L', kHelpLink, to_link, "link", tf_item | tf_two_phase | tf_changes, note_picked, nullptr, DoLink},
    {"R)ename", 'R', kHelpRenameTool, to_rename, "rename", tf_item | tf_changes, note_picked, nullptr, DoRename},
    {"/D)elete something", 'D', kHelpDelete, to_delete, "delete", tf_item | tf_asks_sure | tf_changes, note_picked,
     nullptr, RunDelete},
    {"E)xport", 'E', kHelpExport, to_export, "export", tf_item, note_nothing, AskExportFile, DoExport},
    {"/I)mport from file", 'I', kHelpImport, to_import, "import", tf_two_phase | tf_changes, note_file, AskImportFile,
     DoImport},
    {"A)lphabetically sort", 'A', kHelpSort, to_sort, "sort", tf_asks_sure | tf_changes, note_menu, AskSort, DoSort},
    {"B)ackup", 'B', kHelpBackup, to_backup, "backup", tf_asks_sure, note_nothing, AskBackupFile, RunBackup},
    {"O)ptions", 'O', kHelpOptions, to_options, "options", tf_at_once | tf_changes, note_plain, nullptr, DoOptions},
};
static constexpr int kToolChoiceCount = sizeof kToolChoices / sizeof kToolChoices[0];

// The row of tool r; null for to_unknown and a tool never offered.
static const ToolChoice* ToolOf(int r) {
  for (const ToolChoice& t : kToolChoices)
    if (t.tool == r) return &t;
  return nullptr;
}
static bool Has(int r, ToolFlag flag) {
  const ToolChoice* t = ToolOf(r);
  return t && (t->flags & flag);
}

int SelectFunction() {
  enum_item items[kToolChoiceCount + 1];
  for (int i = 0; i < kToolChoiceCount; i++)
    items[i] = enum_item{kToolChoices[i].text, kToolChoices[i].key, kToolChoices[i].help};
  items[kToolChoiceCount] = enum_item{"", 0, 0};
  OpenPulldown(8, 1, 29, 11);
  char title[] = "Tools";
  TitleWindow(title);
  print(8, 10, "Hit <F1> for Help");
  GetEnumOptions opt = {1, 0, 0};
  int r = GetEnumerated(&opt, items);
  CloseWindow();
  if (r < 0) {
    tool.operation = to_unknown;
    return -1;
  }
  tool.opname = kToolChoices[r].opname;
  return kToolChoices[r].tool;
}

void HelpOrTools() {
  static enum_item items[] = {
      {"F1 = Help", key_f1, kHelpHelp},
      {"F2 = Tools", key_f2, kHelpTools},
      {"F3 = Search (Again)", key_f3, kHelpSearch},
      {"F4 = Search", key_f4, kHelpSearch},
      {"F5 = Explode/Implode", key_f5, kHelpExplode},
      {"F6 = Program Edit", key_f6, kHelpProgramEdit},
      {"", 0, 0},
  };
  OpenWindow(0, 1, 35, 10);
  print_attr(0, 7, "Select one of these now, (with the", Header.fieldname);
  print_attr(0, 8, "arrow keys  & <ENTER>,  or use the", Header.fieldname);
  print_attr(0, 9, "F1-5 keys in the program.", Header.fieldname);
  GetEnumOptions opt = {1, 0, 0};
  int r = GetEnumerated(&opt, items);
  CloseWindow();
  switch (r) {
    case 0:
      Help(he_auto);
      break;
    case 1:
      tool.FromEditor = no;
      Tools();
      break;
    case 2:
      Search(no);
      break;
    case 3:
      Search(yes);
      break;
    case 4:
      ExplodeImplode();
      break;
    case 5:
      EditBatch(WithoutLink(menu_current->h));
      break;
    default:
      break;  // Esc does nothing
  }
}

// ---- small windows -----------------------------------------------------------------

int AreYouSure(int x, int y, const char* alt1, const char* alt2, const char* alt3) {
  enum_item items[4];
  int n = 0;
  for (const char* alt : {alt1, alt2, alt3}) {
    if (!alt || !alt[0]) break;
    items[n++] = enum_item{alt, 0, 0};
  }
  items[n] = enum_item{"", 0, 0};
  print_and_clear(x, y, "", Header.window);
  GetEnumOptions opt = {static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
  return GetEnumerated(&opt, items);
}

void OpenWaitWindow() {
  OpenWindow(60, 18, 6, 1);
  print_attr(0, 0, "Wait.", Header.window);
  VideoPresent();  // shown while the work runs, before the next key is read
}

void SetupItemName(const char* s) {
  my_strncpy(ItemNameBuf, s ? s : "", kItemNameSize - 1);
  ItemName = ItemNameBuf;
}

// ---- the selection steps -------------------------------------------------------------

static bool NoItemThere(handle h) { return IsNullHandle(h) || h.ob >= kMaxObjects; }

// 4.2 The cursor was not on an item: say so and back out.
static void MustPlaceCursor() {
  print_attr(0, 2, "    You must place the cursor on", Header.fieldname);
  print_attr(0, 3, "the item you want to ", Header.fieldname);
  print_more(tool.opname, Header.fieldname);
  print_more(",", Header.fieldname);
  print_attr(0, 4, "before hitting <F2>. Go back and", Header.fieldname);
  print_attr(0, 5, "try again.", Header.fieldname);
  print_attr(0, 8, "( ) Hit any key.", Header.window);
  WaitForKeypress(1, 8);
  AbortOperation = yes;
}

// The picked item's name, kept: tool.s lies in the list, which is read
// anew when the user walks on to where a two-phase tool ends.
static char picked_name[kMaxEntryName + 1] = "";

void SelectExistingItem() {
  // 1. The item: the one being edited, or the current line's.
  if (tool.FromEditor) {
    if (IsNullHandle(menu_current->h) && menu_current->status == line_item) menu_current->h = tool.h;
  } else {
    tool.h = menu_current->h;
  }
  PickedLink = (IsLink(menu_current->h) && SameHandle(menu_current->h, tool.h)) ? yes : no;
  tool.h = WithoutLink(tool.h);
  // 2. No item under the cursor.
  if (NoItemThere(tool.h) || menu_current->status != line_item) {
    MustPlaceCursor();
    return;
  }
  // 3. Where it is listed, and its name.
  tool.menu = UpdateSaveMenu();
  tool.s = menu_current->s;
  my_strncpy(picked_name, menu_current->s, kMaxEntryName);
  SetupItemName(menu_current->s);
  // 4. The name in quotation marks.
  if (tool.FromEditor) {
    print_attr(0, 2, "    You have specified to ", Header.fieldname);
    print_more(tool.opname, Header.fieldname);
  } else {
    print_attr(0, 2, "    The cursor is on the item:", Header.fieldname);
  }
  int len = static_cast<int>(std::strlen(tool.s));
  int x = max(0, (wind->width - len - 3) / 2);
  print_attr(x, 3, "\"", Header.fieldname);
  print_more(tool.s, Header.window);
  print_more("\".", Header.fieldname);
  if (!tool.FromEditor) {
    print_attr(0, 4, "If you wanted  a different one,", Header.fieldname);
    print_attr(0, 5, "just go back into tools (<F2>).", Header.fieldname);
  }
  line = 7;
}

void SelectNewItem() {
  prompt(&prompt_goto);
  static const char* const kRows[] = {"You must also specify a new name", "and position for it. To do this,",
                                      "move into the sub-menu and to", "the exact line where you want",
                                      "it to go, and hit <INS>."};
  for (int k = 0; k < 5; k++) {
    const char* text = (k == 0 && line == 2) ? "You need to  specify a  new name" : kRows[k];
    print_attr(0, line + k, text, Header.fieldname);
  }
  line += 5;
}

void SelectFilename(const char* prompt1, const char* prompt2, tool_type response) {
  print_attr(0, line, prompt1, Header.fieldname);
  print_attr(0, line + 1, prompt2, Header.fieldname);
  if (response == to_export && !NoItemThere(tool.h) && object_exists(tool.h)) {
    mpointer m = open_object(tool.h);
    ItemType kind = m ? obj_type(m) : unallocated;
    free_object(m);
    my_strncpy(tool.filename, MakeDosName(menu_current->s, kind), sizeof tool.filename - 1);
  }
  EditSearchOpt.field_x = 4;
  EditSearchOpt.field_y = static_cast<int16_t>(line + 2);
  EditSearchOpt.field_width = 27;
  EditSearchOpt.max_width = 59;
  EditSearchOpt.init_width = 20;
  EditSearchOpt.start_x = 0;
  EditSearchOpt.ReportTabs = no;
  EditSearchOpt.attr = Header.menu_selected;
  line += 3;  // the two prompts and the field
  for (;;) {
    // The name offered is a proposal: a first letter typed replaces it.
    EditSearchOpt.Proposal = yes;
    const char* text = EditString(tool.filename, &EditSearchOpt);
    EditSearchOpt.Proposal = no;
    if (EditSearchOpt.response == key_esc || !text || !text[0]) {
      AbortOperation = yes;
      return;
    }
    my_strncpy(tool.filename, text, sizeof tool.filename - 1);
    if (response != to_import) return;
    if (DosExists(TypedPath(tool.filename).c_str())) {
      SetupItemName(ImportedItemName(tool.filename));
      return;
    }
    Error("I couldn't find it.", kHelpDiskError);
  }
}

// ---- Tools ------------------------------------------------------------------------


// 3. The tool window: the tool's name and a line of dashes.
static void OpenToolWindow(int r) {
  OpenWindow(kToolWindowX, min(r, 8), kToolWindowWidth, kToolWindowHeight);
  ClearWindow(Header.fieldname);
  char name[16];
  my_strncpy(name, tool.opname, sizeof name - 1);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  print_attr(0, 0, name, Header.fieldname);
  print_attr(0, 1, "-----------", Header.fieldname);
  line = 2;
  AbortOperation = no;
}

// 5. Backup: the file (on this system a file name, not a drive), and the
// command that restores the copy.

// BACKUP.ZUB beside the data file.
static std::string ProposedBackupName() {
  const char* data = zub_data_zub ? zub_data_zub : "ZUB.ZUB";
  const char* end = data + std::strlen(data);
  while (end > data && end[-1] != '/' && end[-1] != '\\' && end[-1] != ':') end--;
  return std::string(data, end) + "BACKUP.ZUB";
}

// The file a typed name backs up into: a drive alone (A:, B:, C:, mapped
// as every DOS name is) or a directory gets BACKUP.ZUB in it.
static std::string BackupFileFor(const char* typed) {
  std::string name = typed;
  if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + "BACKUP.ZUB";
  }
  if (DosIsDirectory(typed)) {
    if (name.back() != '/' && name.back() != '\\') name += '/';
    return name + "BACKUP.ZUB";
  }
  return name;
}

// A path as a shell command names it: quoted only when it must be.
static std::string ShellWord(const std::string& path) {
  static const char kPlain[] = "+,-./:=@_%";
  bool plain = !path.empty();
  for (char c : path)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(kPlain, c)) plain = false;
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

static void AskBackupFile() {
  print_attr(0, 3, "Back up into what file?", Header.fieldname);
  print_attr(0, 4, "(A:, B: or C: for a drive)", Header.fieldname);
  my_strncpy(tool.filename, ProposedBackupName().c_str(), sizeof tool.filename - 1);
  EditSearchOpt.field_x = 2;
  EditSearchOpt.field_y = 5;
  EditSearchOpt.field_width = 28;
  EditSearchOpt.max_width = sizeof tool.filename - 1;
  EditSearchOpt.init_width = 0;
  // The cursor at the end, so that a long path shows its file name.
  EditSearchOpt.start_x = static_cast<int16_t>(std::strlen(tool.filename));
  EditSearchOpt.ReportTabs = no;
  EditSearchOpt.attr = Header.menu_selected;
  const char* text = EditString(tool.filename, &EditSearchOpt);
  if (EditSearchOpt.response == key_esc || !text || !text[0]) {
    AbortOperation = yes;
    return;
  }
  my_strncpy(tool.filename, BackupFileFor(text).c_str(), sizeof tool.filename - 1);
  print_and_clear(0, 3, "     If you need to restore the", Header.fieldname);
  print_and_clear(0, 4, "backup, type in a shell:", Header.fieldname);
  print_and_clear(0, 5, "", Header.fieldname);
  print_attr(1, 6, ">", Header.fieldname);
  print_attr(2, 6, "cp ", Header.window);
  print_more(ShellWord(DosPath(tool.filename)).c_str(), Header.window);
  print_more(" ", Header.fieldname);
  print_more(ShellWord(DosPath(zub_data_zub ? zub_data_zub : "ZUB.ZUB")).c_str(), Header.window);
  print_attr(0, 8, "Note: This operation writes over", Header.fieldname);
  print_attr(0, 9, "the last backup of that name.", Header.fieldname);
  line = 11;
}

// 5. What the tool asks beyond the item.
static void AskImportFile() { SelectFilename("What file/directory", "do you want imported?", to_import); }

static void AskExportFile() {
  print_attr(0, line + 5, "Extensions define file formats.", Header.fieldname);
  print_attr(0, line + 6, "Hit <F1> for info on exporting", Header.fieldname);
  print_attr(0, line + 7, "and extensions.", Header.fieldname);
  SelectFilename("Now you need to specify", "a filename:", to_export);
}

static void AskSort() {
  print_attr(5, 2, "Sort the current directory", Header.fieldname);
  print_attr(0, 3, "into alphabetical order:", Header.fieldname);
  line = 5;
}

static void ToolSpecificInput(int r) {
  const ToolChoice* t = ToolOf(r);
  if (t && t->asks) t->asks();
}

// 8. "Are you sure?", or for a two-phase tool a key to leave the window.
static bool Confirmed(int r) {
  if (Has(r, tf_asks_sure)) {
    if (r == to_delete && PickedLink) {
      // The tool deletes the item itself, wherever it is listed.
      print_attr(0, line++, "This is a link: the item it", Header.fieldname);
      print_attr(0, line++, "leads to is deleted everywhere.", Header.fieldname);
      print_attr(0, line++, "<Del> in the menu removes just", Header.fieldname);
      print_attr(0, line++, "this link.", Header.fieldname);
    }
    print_attr(0, line, "Are you sure?", Header.fieldname);
    return AreYouSure(2, line + 1, "Yes", "/No", "") == 0;
  }
  if (Has(r, tf_two_phase)) {
    print_attr(0, 13, "( ) First hit any key to", Header.fieldname);
    print_attr(0, 14, "    leave this screen.", Header.fieldname);
    WaitForKeypress(1, 13);
  }
  return true;
}

void Tools() {
  if (ToolsStartHook) ToolsStartHook();
  HelpContext(kHelpTools);
  // 1. The pull-down.
  int r = SelectFunction();
  if (r < 0) return;
  // The tools that change the data file are refused on a file open for
  // reading only before they ask anything.
  if (Has(r, tf_changes) && RefusedAsReadOnly()) return;
  // A new tool replaces a pending one, also when the user backs out of it:
  // its selection steps overwrite what the pending tool had picked.
  tool.operation = to_unknown;
  // 2. Tools that need nothing selected.
  if (Has(r, tf_at_once)) {
    tool.operation = static_cast<tool_type>(r);
    DoTools();
    return;
  }
  // 3.-6. The window, the item, the tool's own questions.
  OpenToolWindow(r);
  if (Has(r, tf_item)) SelectExistingItem();
  if (!AbortOperation) ToolSpecificInput(r);
  if (AbortOperation) {
    CloseWindow();
    return;
  }
  // 7.-8.
  if (Has(r, tf_two_phase)) SelectNewItem();
  if (!Confirmed(r)) {
    CloseWindow();
    return;
  }
  // 9.
  tool.operation = static_cast<tool_type>(r);
  CloseWindow();
  if (!Has(r, tf_two_phase)) DoTools();
}

void CancelToolIfPicked(handle entered) {
  if (tool.operation != to_unknown && SameHandle(tool.h, entered)) tool.operation = to_unknown;
}

void ToolsFromEditor(handle h) {
  tool.FromEditor = yes;
  if (IsNullHandle(h)) {
    // A new item: its line takes the handle the run has just stored.
    h = LastHandle;
    if (!IsNullHandle(h) && menu_current->status == line_item && IsNullHandle(menu_current->h))
      SaveMenu(h);
    LastHandle = null_handle;
  }
  tool.h = h;
  Tools();
}

// ---- DoTools ------------------------------------------------------------------------

static void RunBackup() {
  OpenWaitWindow();
  BackupDatafile(tool.filename);
  CloseWindow();
}

// A sub-menu the user is inside (reached through a link to it from below)
// is not deleted: the shell would be left in a sub-menu that is gone.
static void RunDelete() {
  if (LiesInside(tool.menu, tool.h)) {
    Error("You can't delete a sub-menu you are inside.", kHelpDelete);
    return;
  }
  if (SureWantTo_Delete(tool.h)) DoDelete();
}

// What the tool about to be carried out changes, for the history of
// changes; the tools that store nothing note nothing.
static void NoteToolChange(const ToolChoice* t) {
  switch (t ? t->note : note_nothing) {
    case note_picked:
      NoteChange(tool.opname, picked_name);
      break;
    case note_menu:
      NoteChange(t->opname, MenuName);
      break;
    case note_file:
      NoteChange(t->opname, tool.filename);
      break;
    case note_plain:
      NoteChange(t->opname, nullptr);
      break;
    case note_nothing:
      break;
  }
}

static void RunSearch() { Search(yes); }
static void RunExplodeHint() {
  Error3("To explode an item, move onto it", "and hit <F5>.     <F5> will also", "close it back up.");
}
static void RunProgramEdit() { EditBatch(tool.h); }

void DoTools() {
  const ToolChoice* t = ToolOf(tool.operation);
  NoteToolChange(t);
  tool.newmenu = UpdateSaveMenu();
  if (t) t->run();
  else if (tool.operation == to_unknown) Help(he_auto);
  else assertion(false, "TOOLS", 700);
  tool.operation = to_unknown;
}
