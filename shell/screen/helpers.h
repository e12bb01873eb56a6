// IO, small helpers every layer of the shell uses: min and max of two
// values taken as 16-bit numbers, and a bounded string copy.
#ifndef ZUB_SHELL_SCREEN_HELPERS_H
#define ZUB_SHELL_SCREEN_HELPERS_H

int min(int a, int b);
int max(int a, int b);
// Copies at most count characters of t into s and fills s with zeros up to
// and including s[count]: s holds count + 1 bytes.
char* my_strncpy(char* s, const char* t, int count);

#endif  // ZUB_SHELL_SCREEN_HELPERS_H
