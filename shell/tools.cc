// TOOLS (shared state): the tool record, the search terms and separators.
#include "shell/tools.h"

#include <cstring>

ToolStruct tool;
char search_term[kTermSize + 1];
char replace_term[kTermSize + 1];
SearchStruct search_return;
uint16_t SearchTermFound = 0;

static bool separator_table[128];  // the characters that separate words

bool IsWordSeparator(unsigned char c) { return c < 128 && separator_table[c]; }

void InitTools() {
  std::memset(separator_table, 0, sizeof separator_table);
  for (const char* p = " ,.;\"'`()-"; *p; p++) separator_table[static_cast<unsigned char>(*p)] = true;
}
