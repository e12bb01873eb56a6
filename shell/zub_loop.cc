// ZUB (main loop): asks the navigator for the next request and hands it to
// the module that owns it, until the user leaves the root sub-menu with a
// confirmed exit or a program item is to be run by the launcher.
//
// The loop keeps nothing but the last response and the handle the
// navigator gave with it.  Help contexts: 1253 on the first turn in an
// empty root, 1341 after a new sub-menu was made, 1324 otherwise.
// Consistency report: "ZUB" 195 for a response the loop does not know.
#include "shell/zub_loop.h"

#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_prompt.h"
#include "shell/menu/history.h"
#include "shell/menu/items.h"
#include "shell/menu/menu.h"
#include "shell/tools/search.h"
#include "shell/tools/tools.h"
#include "shell/zub.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/services.h"

using enum response_type;

static constexpr int kNoResponseYet = -1;

// 2. The help context of this turn.
static void ChooseHelpContext(int last_response) {
  if (last_response == kNoResponseYet) HelpContext(EmptyMenu ? kHelpEmptyRoot : kHelpMenu);
  else if (last_response == static_cast<int>(re_ins) && NewItemType == sub_menu) HelpContext(kHelpNewSubMenu);
  else HelpContext(kHelpMenu);
}

// re_esc: back to the parent, or the exit question in the root.  Returns
// whether the loop ends.
static bool GoBackOrLeave(handle h) {
  if (!IsNullHandle(h)) {
    handle left = this_menu;
    ChDir(h);
    // A parent that is gone or no sub-menu (a damaged file) has been
    // reported; the root is the way back then, so the user is never held in
    // a sub-menu with no way out.
    if (SameHandle(this_menu, left) && !SameHandle(left, Header.RootObject)) ChDir(Header.RootObject);
    HelpContext(kHelpMenu);
    return false;
  }
  return GetEnum("Are you sure you want to exit?", "Yes:Leave Zub/No:Stay in ZUB", 0) == 0;
}

// re_select: run the item.  Returns whether the loop ends (a program item
// is waiting for the launcher).
static bool Select(handle h) {
  if (IsNullHandle(h)) return false;  // a separator line holds no item
  if (!object_exists(h)) {
    DoObjectExpiry(h);
    return false;
  }
  Execute(h);
  if (!WantsToRunBatch) return false;
  if (MenuInstalled) return true;
  Error3("You have to run Zub from the", "batch file for this to work.", "Now you can only edit it.");
  WantsToRunBatch = no;
  EditBatch(h);
  return false;
}

// re_notstored: the file is back as at the last commit; the sub-menu is
// read again from it (the root when it is gone) and the user is told.
static void ShowChangeNotStored() {
  ChangeNotStored = no;
  EnterAfterRollBack(this_menu);
  Error3("The change was not stored:", NotStoredReason, "");
}

// 4. One response; returns whether the loop ends.
static bool CarryOut(response_type response, handle h) {
  switch (response) {
    case re_ins:
      if (tool.operation != to_unknown) {
        DoTools();
      } else {
        Construct(NewItemType);
      }
      return false;
    case re_del:
      Destruct();
      return false;
    case re_esc:
      return GoBackOrLeave(h);
    case re_select:
      return Select(h);
    case re_help:
      Help(he_auto);
      return false;
    case re_tools:
      Tools();
      return false;
    case re_search:
      Search(yes);
      return false;
    case re_searchagain:
      Search(no);
      return false;
    case re_explodeimplode:
      ExplodeImplode();
      return false;
    case re_programedit:
      EditBatch(h);
      return false;
    case re_notstored:
      ShowChangeNotStored();
      return false;
    case re_undo:
    case re_redo:
      UndoOrRedo(response == re_redo);
      return false;
    default:
      assertion(false, "ZUB", 195);
      return false;
  }
}

void MainLoop() {
  InitNavigator();
  int response = kNoResponseYet;
  handle h = null_handle;
  for (;;) {
    CheckMemory();               // 1
    ChooseHelpContext(response);  // 2
    response_type r = Menu(&h);   // 3
    response = static_cast<int>(r);
    if (CarryOut(r, h)) return;   // 4
    // A copy between data files waits for the launcher (the tools wrote
    // the batch file that runs ZUB_UTIL).
    if (WantsToRunBatch && MenuInstalled) return;
  }
}
