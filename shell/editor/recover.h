// EDITOR (recovery): the text of an open editor kept beside the data file,
// so that a crash, a kill or a power cut loses none of what was typed.
//
// Owns the recovery file (the data file's name with "-recover" added, e.g.
// "WORK.ZUB-recover"; its bytes are in doc/data-file.md), the one writer
// thread that writes it, and the state of the editing run it keeps.
// Promises:
//  1. While a document, address card or program item is open in the editor
//     with changes not stored, the text as Esc would store it now is
//     written to the recovery file 2 seconds after the last key and before
//     the key that follows 200 keys since the last write; each write is
//     synced (fdatasync).  An idle editor wakes for that one write only.
//  2. The writes never hold up a key: the main thread builds the bytes and
//     hands them to the writer thread, which only writes, syncs, and
//     removes the file; a newer text handed over replaces one not written
//     yet.  Nothing else runs on that thread.
//  3. The file has two slots, each with its own sequence number and
//     CRC-32; a write never goes to the slot of the last write that went
//     through, so a write cut off anywhere (a kill, a power cut with lost,
//     reordered or torn writes, a full disk) leaves that one whole, and a
//     reader gets a complete text of some write or nothing.
//  4. The file goes once the text is committed in the data file, or when
//     the run is reverted or ends without changes.  A text that could not
//     be stored (the change rolled back, the program ending on a full disk)
//     stays in it, and the end says so on the error output.
//  5. At start-up a recovery file is offered only when it is whole, made
//     for this data file, and the stored item is still the one its text was
//     edited from (a new item: its sub-menu is still there): Recover stores
//     it as a change, Show shows it in the editor without letting it be
//     changed, Discard removes the file.  Any other recovery file is named
//     and left alone, and this run keeps no texts in its place.
#ifndef ZUB_SHELL_EDITOR_RECOVER_H
#define ZUB_SHELL_EDITOR_RECOVER_H

#include <cstdint>
#include <string>

#include "shell/screen/editor_field.h"
#include "shell/screen/field_services.h"
#include "shell/screen/key_services.h"
#include "store/format.h"

// Ticks without a key before the text is written (2 seconds at 18.2 Hz),
// and keys after which it is written anyway.
inline constexpr uint32_t kRecoverIdleTicks = 37;
inline constexpr int kRecoverKeys = 200;
// Where slot 1 begins: room for the largest stored text and its head.
inline constexpr uint32_t kRecoverSlotSpan = 65536;

// After the data file is open: the recovery file belongs beside it.  A data
// file open for reading only keeps no recovery file.
void InitRecover(const char* data_file);
// Waits for the writer, ends its thread; the module is off again.
void CloseRecover();

// At start-up, with the main window open: the question about a recovery
// file found beside the data file, or the message naming one that is left
// alone.
void OfferRecovery();

// ---- hooks of the editor and of the key wait ------------------------------
// The end of InitEditor: the run of item h (null: a new item) of `type`,
// listed as menu_current.
void RecoverEditorOpened(handle h, ItemType type);
// RecoverGetKey, the field editor's wait for a key, is declared in
// shell/screen/field_services.h.

// FinishEditor, before it stores (storing) or drops the text; after it
// stored the text in item h.
void RecoverEditorClosing(bool storing);
void RecoverTextStored(handle h);
// RecoverTicksLeft, RecoverWhenIdle and RecoverAfterCommit, which the key
// wait calls, are declared in shell/screen/key_services.h.

// The program is ending (a hang-up, a termination signal) after the last
// flush: a text not stored is kept, and the error output says where.
void RecoverBeforeTheEnd();

// ---- for tests --------------------------------------------------------------
// The recovery file's POSIX path ("" while the module is off).
std::string RecoverFileName();
// Waits until the writer has done everything handed to it.
void RecoverWaitForWriter();
// Writes the writer has completed (synced) since InitRecover.
long RecoverWritesDone();
// Called on the main thread for each text handed to the writer: its slot's
// sequence number, the keys the editing run had read, the stored form.
extern void (*RecoverHandedHook)(uint32_t sequence, long keys_read, const std::string& text);

// One slot's contents, decoded.
struct RecoveryRecord {
  uint32_t sequence = 0;
  std::string data_file;     // the data file's own name, without directory
  handle item = null_handle; // null: the item was new
  ItemType type = document;
  handle menu = null_handle; // the sub-menu that lists it
  uint16_t place = 0;        // entries listed before it there
  std::string name;          // its name in that list
  uint32_t stored_sum = 0;   // CRC-32 of its stored text when the editor opened
  uint32_t stored_length = 0;
  uint8_t width = 0;
  std::string text;          // the stored form: 08 02 width ... 00
};
// A slot's bytes, and back (false for a slot that is not whole).
std::string EncodeRecoverySlot(const RecoveryRecord& r);
bool DecodeRecoverySlot(const std::string& bytes, RecoveryRecord* r);
// The newest whole slot of a recovery file's bytes; false when none is.
bool NewestRecoverySlot(const std::string& file, RecoveryRecord* r);
uint32_t Crc32(const std::string& bytes);

#endif  // ZUB_SHELL_EDITOR_RECOVER_H
