// TEST: the block self-test run before every block write of ZUB1.
//
// test() checks that buffer B has the shape of a block (regions in order,
// each area starting with its first record, nothing starting inside another
// item, lfree by the rule) and reports each
// failed check through DiskAssert with module "TEST"; it never changes the
// block and never stops the write.  ZUB_UTIL switches it off.
#ifndef ZUB_STORE_TEST_BLOCK_H
#define ZUB_STORE_TEST_BLOCK_H

#include <cstdint>

#include "store/format.h"

// The handle named in consistency reports: block, then the entry being
// checked or a negative code (-3 region order, -2 table, -1 free gap,
// -4 terminator and lfree).  Also set by LargeOpen.
extern handle test_ob;

// Whether WriteBlock runs test() (yes in ZUB1, no in ZUB_UTIL).
extern boolean BlockSelfTestOn;

void test();
void FindOffset(uint16_t a, uint16_t b);

// The same checks over any block image (used by test() on B, and by the
// whole-file checker of the tests): each failed check calls report with the
// check's number and the test_ob.ob value that goes with it.
using BlockCheckReport = void (*)(void* context, int check, uint16_t ob);
void CheckBlockShape(const uint8_t* data, uint16_t block, BlockCheckReport report, void* context);

#endif  // ZUB_STORE_TEST_BLOCK_H
