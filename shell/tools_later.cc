// TOOLS (tools still to come): export, import and print, as the
// Tools pull-down offers them before their modules exist; and the search's
// entry from the pull-downs.
//
// Each is one function that tells the user plainly that the tool is not
// available yet and changes nothing; its module replaces the function.
// The import's new line, which the navigator added for it, is taken back.
#include <cstdio>
#include <cstring>

#include "shell/search.h"
#include "shell/tools.h"
#include "shell/zub.h"
#include "store/file_menu.h"
#include "store/services.h"

// "<What> is not available yet." with the tool's help context.
static void NotAvailable(const char* what, int help) {
  char text[64];
  std::snprintf(text, sizeof text, "%s is not available yet.", what);
  Error(text, help);
}

void DoExport() { NotAvailable("Export", 710); }

void DoImport() {
  AbortMenuInsert();
  NotAvailable("Import", 674);
}

void DoPrint() { NotAvailable("Printing", 757); }

void ToolSearch(boolean ask) { Search(ask); }

const char* MakeDosName(const char* name, ItemType) {
  static char proposal[60];
  my_strncpy(proposal, name ? name : "", sizeof proposal - 1);
  return proposal;
}

const char* MakeZubName(const char* filename) {
  static char proposal[60];
  const char* base = filename;
  for (const char* p = filename; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  my_strncpy(proposal, base, sizeof proposal - 1);
  return proposal;
}
