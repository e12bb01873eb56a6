// MENU: the navigator (see menu.h).
//
// One call of Menu is: compute the text column, redraw, choose the prompt
// line (Start), then turns of (draw the bar, read a code, act) until an
// action for the main loop comes up.  The line list and its pointers are
// those of store/file_menu.h; this module adds no state of its own beyond
// the bar's colour for the current turn.
#include "shell/menu/menu.h"

#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/menu/menu_services.h"
#include "shell/menu/tool_record.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/search_state.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/undo.h"

using enum response_type;

ToolStruct tool;
char* ItemName = nullptr;
char ItemNameBuf[kItemNameSize + 1];
ItemType NewItemType = unallocated;

prompt_struct prompt_menu = {
    "<F1>=Help  <F2>=Tools  <UP>/<DOWN>+<ENTER>=Select  <INS>=Create new item  <Esc>",
    {key_f1, key_f2, key_up, key_down, key_enter, key_ins, key_esc}};
prompt_struct prompt_newmenu = {
    "<F1>=Help  <F2>=Tools;   You are inside a new menu. <ESC>=Go back, <INS>=Create",
    {key_f1, key_f2, key_esc, key_ins}};
prompt_struct prompt_tool = {
    "<INS>=Put the new item here, <F2>=Restart Tools, <UP>/<DOWN>+<ENTER>=Move around",
    {key_ins, key_f2, key_up, key_down, key_enter}};
prompt_struct prompt_name = {
    "Type the name of the item. It can be up to 60 characters long. Then hit <ENTER>",
    {key_enter}};
prompt_struct prompt_edit = {"You can change the name of the item. Hit <ENTER> when finished.",
                             {key_enter}};

// Codes of the control keys the navigator reads as commands.
static constexpr int key_ctrl_l = 12;
static constexpr int key_ctrl_y = 25;
static constexpr int key_ctrl_r = 18;
static constexpr int key_ctrl_u = 21;
static constexpr int key_ctrl_z = 26;

static constexpr int kMinBarWidth = 24;
static constexpr int kLevelIndent = 3;

// ---- small helpers ------------------------------------------------------------

int MenuColumn(int width) { return width > 44 ? (width - 40) / 2 : 2; }

int MenuHeight() {
  int h = Header.menu_height;
  if (h < 1 || h > kScreenRows - 2) h = wind->height;
  return h;
}

static bool Pending() { return tool.operation != to_unknown; }
static bool Selectable(const menu_node* p) { return p->status != line_dead; }
static int TextColumn(const menu_node* p) { return menu_x + kLevelIndent * MenuLevel(p); }
static int LineColour(const menu_node* p) {
  return p->status >= line_esc ? Header.fieldname : Header.menu;
}

static int BarWidth(const menu_node* p) {
  int w = static_cast<int>(std::strlen(p->s)) + kLevelIndent * MenuLevel(p) + 4;
  return w > kMinBarWidth ? w : kMinBarWidth;
}

static void ColourBar(int attr) { Highlight(menu_x - 2, menu_y, attr, BarWidth(menu_current)); }

// Whether the sub-menu in memory has no entries: its fourth line is the
// insert line.
static bool NoEntries() {
  const menu_node* p = menu_root;
  for (int i = 0; i < 3 && p; i++) p = p->next;
  return p && p->status == line_insert;
}

// Line k after menu_top, or null.
static menu_node* LineOnRow(int k) {
  menu_node* p = menu_top;
  while (p && k-- > 0) p = p->next;
  return p;
}

static bool LineMatches(const menu_node* p, int c) {
  if (!Selectable(p)) return false;
  if (SearchTermFound == 1) return SearchString(p->s);
  return Cp437Upper(static_cast<unsigned char>(p->s[0])) == c;
}

// ---- drawing --------------------------------------------------------------------

void PrintMenuEntry(int k) {
  const menu_node* p = LineOnRow(k);
  // The whole row in the menu colour first, so that a row reused after a
  // scroll keeps nothing of the line that was there.
  print_and_clear(0, k, "", Header.menu);
  if (p) print_attr(TextColumn(p), k, p->s, LineColour(p));
}

void ReprintMenu() {
  ClearWindow(Header.menu);
  int height = wind->height;
  for (int k = 0; k < height; k++) PrintMenuEntry(k);
  TitleWindow(MenuName);
}

// ---- moving ---------------------------------------------------------------------

void MoveUp() {
  do {
    if (!menu_current->last) return;
    menu_current = menu_current->last;
    menu_y--;
    if (menu_y < 2 && menu_top->last) {
      menu_top = menu_top->last;
      menu_y++;
      ScrollWindow(scroll_down_ins, 0);
      PrintMenuEntry(0);
    }
  } while (!Selectable(menu_current));
}

// Whether lines of the list lie below the window's last row.
static bool MoreBelowWindow() {
  const menu_node* last_row = LineOnRow(MenuHeight() - 1);
  return last_row && last_row->next;
}

// While the window shows empty rows below the list's end, lines hidden
// above it come back: the view moves up, the cursor's line keeps its place
// in the list and is shown lower.
static void FillWindowFromAbove() {
  while (!LineOnRow(MenuHeight() - 1) && menu_top->last) {
    menu_top = menu_top->last;
    menu_y++;
  }
}

void MoveDown() {
  int height = MenuHeight();
  do {
    if (!menu_current->next) return;
    menu_current = menu_current->next;
    menu_y++;
    // The view scrolls only while there is more of the list to show: at
    // the list's end the cursor goes on down to the last rows.
    if (menu_y >= height - 2 && MoreBelowWindow()) {
      menu_top = menu_top->next;
      menu_y--;
      ScrollWindow(scroll_up_ins, height - 1);
      PrintMenuEntry(height - 1);
    }
  } while (!Selectable(menu_current));
}

void MoveToEntry(menu_node* p) {
  if (!p) return;
  MenuMoveToEntry(p, MenuHeight());
  FillWindowFromAbove();
}

void MoveToHandle(handle h) {
  for (menu_node* p = menu_root; p; p = p->next) {
    if (SameHandle(p->h, h)) {
      MoveToEntry(p);
      return;
    }
  }
}

void SearchFor(int c) {
  if (c > 0 && c <= 255) c = Cp437Upper(static_cast<unsigned char>(c));
  int height = MenuHeight();
  menu_node* p = menu_current;
  int ahead = 0;
  bool wrapped = false;
  for (;;) {
    p = p->next;
    ahead++;
    if (!p) {
      p = menu_root;
      wrapped = true;
    }
    if (p == menu_current) {
      if (!LineMatches(menu_current, c)) Bell();
      return;
    }
    if (LineMatches(p, c)) break;
  }
  if (!wrapped && ahead < height - 1) {
    while (menu_current != p) {
      menu_node* before = menu_current;
      MoveDown();
      if (menu_current == before) break;
    }
    return;
  }
  menu_current = p;
  if (p->last) {
    menu_top = p->last;
    menu_y = 1;
  } else {
    menu_top = p;
    menu_y = 0;
  }
  FillWindowFromAbove();
  ReprintMenu();
}

// ---- naming ---------------------------------------------------------------------

// The field options shared by a new name and a renamed one.
static void SetNameField(int width) {
  EditNameOpt.attr = Header.menu_selected;
  EditNameOpt.field_x = static_cast<int16_t>(TextColumn(menu_current));
  EditNameOpt.field_y = menu_y;
  EditNameOpt.field_width = static_cast<int16_t>(width);
  EditNameOpt.init_width = kMinBarWidth;
  EditNameOpt.max_width = kItemNameSize - 1;
}

char* EnterItemName() {
  SetNameField(wind->width - TextColumn(menu_current));
  const char* result;
  if (!Pending()) {
    prompt(&prompt_name);
    EditNameOpt.start_x = 0;
    result = EditString("", &EditNameOpt);
  } else {
    prompt(&prompt_edit);
    const char* proposed = ItemName ? ItemName : ItemNameBuf;
    EditNameOpt.start_x = static_cast<int16_t>(std::strlen(proposed));
    result = EditString(proposed, &EditNameOpt);
  }
  my_strncpy(ItemNameBuf, result ? result : "", kItemNameSize - 1);
  ItemName = ItemNameBuf;
  return ItemName;
}

void EditMenuCurrent(const char* s) {
  SetNameField(0);
  int len = static_cast<int>(std::strlen(s));
  EditNameOpt.start_x = static_cast<int16_t>(len);
  print_attr(EditNameOpt.field_x, menu_y, s, Header.menu);
  Highlight(menu_x - 2, menu_y, Header.menu_selected, EditNameOpt.field_x + len + 4);
  const char* result = EditString(s, &EditNameOpt);
  if (!result || !result[0]) return;  // an empty name would end the stored list
  unsigned n = static_cast<unsigned>(std::strlen(result));
  if (n > kItemNameSize - 1) n = kItemNameSize - 1;
  menu_node* old = menu_current;
  auto* p = static_cast<menu_node*>(newmalloc(MenuNodeSize(n)));
  p->next = old->next;
  p->last = old->last;
  p->h = old->h;
  p->status = old->status;
  p->status2 = old->status2;
  std::memcpy(p->s, result, n);
  p->s[n] = 0;
  if (p->last) p->last->next = p;
  if (p->next) p->next->last = p;
  if (menu_top == old) menu_top = p;
  if (menu_root == old) menu_root = p;
  if (ExplodedMenu == old) ExplodedMenu = p;
  std::free(old);
  menu_current = p;
}

// ---- one call of Menu ------------------------------------------------------------

// What a turn's action decided.
enum turn_outcome {
  turn_go_on,   // read the next code
  turn_return,  // return the response
};

static char menu_note[kScreenCols + 1] = "";  // shown until the next key
static prompt_struct note_prompt = {menu_note, {0}};

void ShowMenuNote(const char* text) { my_strncpy(menu_note, text, kScreenCols); }

static void ShowPrompt() {
  if (menu_note[0]) {
    prompt(&note_prompt);
  } else if (NoEntries()) {
    prompt(&prompt_newmenu);
  } else if (Pending()) {
    prompt(&prompt_tool);
  } else {
    prompt(&prompt_menu);
    HelpContext(kHelpMenu);
  }
}

// menu_y from menu_top and menu_current; when menu_current is not on a row
// of the window, the view is placed around it.
static void PlaceCursorRow() {
  FillWindowFromAbove();
  int height = MenuHeight();
  int k = 0;
  for (menu_node* p = menu_top; p && k < height; p = p->next, k++) {
    if (p == menu_current) {
      menu_y = static_cast<int16_t>(k);
      return;
    }
  }
  MoveToEntry(menu_current);
}

// 1. Start: the text column, a selectable line, the window, the prompt.
static void StartMenu() {
  menu_x = static_cast<int16_t>(MenuColumn(wind->width));
  while (!Selectable(menu_current) && menu_current->next) menu_current = menu_current->next;
  PlaceCursorRow();
  ReprintMenu();
  ShowPrompt();
  PlaceCursorRow();
  WaitForButtonClear();
  SetCursorType(yes);
}

// 2.2 A name just found by the search: the cursor on the entry it names.
static int ShowSearchHit() {
  menu_top = menu_root;
  menu_current = menu_root;
  menu_y = 0;
  ReprintMenu();
  MoveDown();  // the first entry, on row 2
  for (int i = 0; i < search_return.line; i++) MoveDown();
  if (!SearchString(menu_current->s)) SearchFor(0);
  SearchTermFound = 0;
  return Header.found;
}

// Enter on the Esc line, or the Esc key.
static turn_outcome GoBack(handle* h, response_type* r) {
  *h = back_pointer;
  MenuNameTemp[0] = 0;
  *r = re_esc;
  return turn_return;
}

// 8. Insert: the kind, the place, the name, the new line.
static turn_outcome Insert(response_type* r) {
  if (RefusedAsReadOnly()) return turn_go_on;
  if (!Pending()) {
    HelpContext(kHelpKind);
    NewItemType = GetItemType();
    if (NewItemType == unallocated) {
      HelpContext(kHelpMenu);
      return turn_go_on;
    }
  }
  // On the Esc line, or on the separator under it (where Ctrl+PgUp puts
  // the cursor), the new item goes before the first one: a line added
  // before that separator would stand between it and the Esc line.
  bool under_esc = menu_current->status == line_dead && menu_current->last &&
                   menu_current->last->status == line_esc;
  if (menu_current->status == line_esc || under_esc) MoveDown();
  if (menu_current->status == line_help_tools) MoveUp();
  bool stepped_back = false;
  if (menu_current->status == line_insert && menu_current->last) {
    menu_current = menu_current->last;
    menu_y--;
    stepped_back = true;
  }
  HelpContext(kHelpName);
  ScrollWindow(scroll_down_ins, menu_y);
  EnterItemName();
  if (!ItemName[0]) {
    ReprintMenu();
    if (stepped_back) {
      menu_current = menu_current->next;
      menu_y++;
    }
    tool.operation = to_unknown;
    ShowPrompt();
    HelpContext(kHelpMenu);
    return turn_go_on;
  }
  uint16_t status = static_cast<uint16_t>(line_item | (MenuLevel(menu_current) << 8));
  menu_node* line = AddMenuEntry(menu_current->last, ItemName, null_handle, status);
  if (line) menu_current = line;
  if (!Pending()) my_strncpy(MenuNameTemp, ItemName, kMenuNameSize);
  *r = re_ins;
  return turn_return;
}

// 6. Enter (or a click) on the current line.
static turn_outcome ActOnCurrent(handle* h, response_type* r) {
  switch (menu_current->status) {
    case line_esc:
      return GoBack(h, r);
    case line_insert:
      return Insert(r);
    case line_help_tools:
      HelpOrTools();
      HelpContext(kHelpMenu);
      return turn_go_on;
    default:
      *h = WithoutLink(menu_current->h);
      my_strncpy(MenuNameTemp, menu_current->s, kMenuNameSize);
      *r = re_select;
      return turn_return;
  }
}

// 7. A mouse press or click.
static turn_outcome Mouse(handle* h, response_type* r) {
  if (mouse.place == mo_help) {
    Help(he_mouse);
    return turn_go_on;
  }
  if (mouse.place != mo_window || mouse.y < 0 || mouse.y >= wind->height ||
      mouse.x < menu_x - 2 || mouse.x >= wind->width)
    return turn_go_on;
  menu_node* p = menu_current;
  for (int d = mouse.y - menu_y; p && d > 0; d--) p = p->next;
  for (int d = mouse.y - menu_y; p && d < 0; d++) p = p->last;
  if (!p || !Selectable(p)) return turn_go_on;
  menu_current = p;
  menu_y = mouse.y;
  return ActOnCurrent(h, r);
}

// Ctrl+Up: the view one line down the list; the cursor follows when it
// leaves the window at the top.
static void ScrollViewUp() {
  if (!MoreBelowWindow()) return;  // the list's end is in view already
  menu_top = menu_top->next;
  menu_y--;
  if (menu_y < 0) {
    menu_current = menu_top;
    menu_y = 0;
    while (!Selectable(menu_current) && menu_current->next) {
      menu_current = menu_current->next;
      menu_y++;
    }
  }
  ReprintMenu();
}

// Ctrl+Down: the view one line up the list; the cursor follows when it
// leaves the window at the bottom.
static void ScrollViewDown() {
  if (!menu_top->last) return;
  menu_top = menu_top->last;
  menu_y++;
  int height = MenuHeight();
  if (menu_y >= height) {
    while (menu_y >= height && menu_current->last) {
      menu_current = menu_current->last;
      menu_y--;
    }
    while (!Selectable(menu_current) && menu_current->last) {
      menu_current = menu_current->last;
      menu_y--;
    }
  }
  ReprintMenu();
}

// Ctrl+PgUp: the separator under the Esc line.
static void GoToTop() {
  menu_top = menu_root;
  menu_current = menu_root->next ? menu_root->next : menu_root;
  menu_y = menu_current == menu_root ? 0 : 1;
  ReprintMenu();
}

// Ctrl+PgDn: the separator under the last item, low in the window.
static void GoToBottom() {
  menu_node* p = menu_root;
  while (p->next && p->status != line_insert) p = p->next;
  if (p->last) p = p->last;
  menu_current = menu_top = p;
  int rows = MenuHeight() - 4;
  if (rows < 0) rows = 0;
  menu_y = static_cast<int16_t>(rows);
  for (int i = 0; i < rows; i++) {
    if (menu_top->last) menu_top = menu_top->last;
    else menu_y--;
  }
  FillWindowFromAbove();
  ReprintMenu();
}

// Home: the first item (with none, the line below the separator).
static void GoToFirstItem() {
  GoToTop();
  MoveDown();
}

// End: the last item (with none, the line above the separator).
static void GoToLastItem() {
  GoToBottom();
  MoveUp();
}

// 2.5 One code.
static turn_outcome Act(int code, handle* h, response_type* r) {
  // A character typed as such jumps to a line starting with it, also when
  // its code equals a key's (0x84, a umlaut, is no Ctrl+PgUp here).
  if (KeyWasTyped) {
    SearchFor(code);
    return turn_go_on;
  }
  switch (code) {
    case 0:
    case key_mouse_drag:
    case key_mouse_release:
      return turn_go_on;
    case key_ctrl_l:
    case key_f3:
      *r = re_searchagain;
      return turn_return;
    case key_ctrl_u:
    case key_ctrl_z:
      *r = re_undo;
      return turn_return;
    case key_ctrl_r:
      *r = re_redo;
      return turn_return;
    case key_enter:
      return ActOnCurrent(h, r);
    case key_ctrl_y:
    case key_del:
      // Only an item can be deleted; the fixed lines and separators stay.
      if (menu_current->status == line_item && !RefusedAsReadOnly() &&
          SureWantToDelete(menu_current->s)) {
        *h = menu_current->h;
        *r = re_del;
        return turn_return;
      }
      return turn_go_on;
    case key_esc:
      return GoBack(h, r);
    case key_ctrl_pgup:
      GoToTop();
      return turn_go_on;
    case key_home:
      GoToFirstItem();
      return turn_go_on;
    case key_end:
      GoToLastItem();
      return turn_go_on;
    case key_mouse_press:
    case key_mouse_click:
      return Mouse(h, r);
    case key_ctrl_up:
      ScrollViewUp();
      return turn_go_on;
    case key_ctrl_down:
      ScrollViewDown();
      return turn_go_on;
    case key_f1:
      *r = re_help;
      return turn_return;
    case key_f2:
      tool.FromEditor = no;
      *r = re_tools;
      return turn_return;
    case key_f4:
      *r = re_search;
      return turn_return;
    case key_f5:
      *r = re_explodeimplode;
      return turn_return;
    case key_f6:
      *h = WithoutLink(menu_current->h);
      *r = re_programedit;
      return turn_return;
    case key_up:
      MoveUp();
      return turn_go_on;
    case key_down:
      MoveDown();
      return turn_go_on;
    case key_pgup:
      for (int i = 1; i < MenuHeight(); i++) MoveUp();
      return turn_go_on;
    case key_pgdn:
      for (int i = 1; i < MenuHeight(); i++) MoveDown();
      return turn_go_on;
    case key_ins:
      return Insert(r);
    case key_ctrl_pgdn:
      GoToBottom();
      return turn_go_on;
    default:
      SearchFor(code);
      return turn_go_on;
  }
}

// 2.4 Whether the bar stays while the request is handled.
static bool BarStays(int code) {
  if (code == key_del || code == key_ctrl_y) return true;
  return code == key_enter && menu_current->status <= line_dead;
}

response_type Menu(handle* h) {
  StartMenu();
  for (;;) {
    int bar = Header.menu_selected;
    if (SearchTermFound == 1) bar = ShowSearchHit();
    ColourBar(bar);
    SetCursorPos(TextColumn(menu_current), menu_y);
    // The commit point before the wait: a change the disk would not take
    // is undone here, and the list shown must not keep it.
    FlushBuffer();
    UndoNoteChange(nullptr, UndoPlace{});  // what was noted is stored, or never will be
    if (ChangeNotStored) return re_notstored;
    if (UndoChangeTooLarge) {
      UndoChangeTooLarge = false;
      ShowMenuNote("This change is too large to be undone (over 64 MB)");
      ShowPrompt();
    }
    int code = GetKey();
    if (menu_note[0]) {
      menu_note[0] = 0;
      ShowPrompt();
    }
    if (!BarStays(code)) ColourBar(LineColour(menu_current));
    response_type r = re_unknown;
    if (Act(code, h, &r) == turn_return) return r;
  }
}

void InitNavigator() {
  if (!ItemName) ItemName = ItemNameBuf;
}

// ---- the start place ------------------------------------------------------------

handle StartAtMenu = null_handle;
handle StartAtItem = null_handle;

// The name of sub-menu h as its parent lists it, for the window title; the
// parent is read and then h again.
void EnterWithItsName(handle h) {
  ChDir(h);
  handle parent = back_pointer;
  MenuNameTemp[0] = 0;
  if (IsSubMenu(parent) && !SameHandle(parent, h)) {
    ChDir(parent);
    for (menu_node* p = menu_root; p; p = p->next)
      if (p->status == line_item && SameHandle(p->h, h)) my_strncpy(MenuNameTemp, p->s, kMenuNameSize);
    ChDir(h);
  }
}

void GoToStartPlace() {
  if (IsNullHandle(StartAtMenu)) return;
  if (!SameHandle(StartAtMenu, this_menu)) {
    if (!IsSubMenu(StartAtMenu)) return;  // gone since: the root it is
    EnterWithItsName(StartAtMenu);
  }
  MoveToHandle(StartAtItem);
}
