// UTIL: ZUB_UTIL's command line, cross-file export and import, and the
// console forms of the services the store calls (store/services.h).
#ifndef ZUB_UTIL_UTIL_H
#define ZUB_UTIL_UTIL_H

int UtilMain(int argc, char** argv);

#endif  // ZUB_UTIL_UTIL_H
