// IO, small helpers every layer of the shell uses: min and max of two
// values taken as 16-bit numbers, a bounded string copy, and a text cut
// to fit a message.
#ifndef ZUB_SHELL_SCREEN_HELPERS_H
#define ZUB_SHELL_SCREEN_HELPERS_H

#include <cstddef>
#include <string>

int min(int a, int b);
int max(int a, int b);
// Copies at most count characters of t into s and fills s with zeros up to
// and including s[count]: s holds count + 1 bytes.
char* my_strncpy(char* s, const char* t, int count);
// A text for a message: at most `room` characters, its end kept after
// "..." (a file's name says most at its end).
std::string Shown(const std::string& s, size_t room);

#endif  // ZUB_SHELL_SCREEN_HELPERS_H
