/*
 * Holds the search state; static storage, so both terms start empty.
 */
#include "shell/screen/search_state.h"

char search_term[kTermSize + 1];
char replace_term[kTermSize + 1];
SearchStruct search_return;
uint16_t SearchTermFound = 0;
