// EDITOR (undo): the two stacks of texts of an editing run (see
// editor_undo.h).
#include "shell/editor/editor_undo.h"

#include <cstring>
#include <string>
#include <vector>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/editor/editor_lines.h"
#include "shell/editor/marking.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"

namespace {

struct EditLine {
  std::string text;
  bool form = false;  // FieldString
};

// The whole text at one moment, and where the cursor was.
struct EditText {
  std::vector<EditLine> lines;
  int width = 0;
  size_t current_line = 0;
  int x = 0;
  int y = 0;
  size_t Bytes() const {
    size_t n = sizeof *this;
    for (const EditLine& l : lines) n += sizeof l + l.text.size();
    return n;
  }
  bool SameText(const EditText& other) const {
    if (width != other.width || lines.size() != other.lines.size()) return false;
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].text != other.lines[i].text || lines[i].form != other.lines[i].form) return false;
    return true;
  }
};

bool running = false;       // an editing run is on
bool restoring = false;     // an undo or redo puts a text back
bool field_holds = false;   // buf holds the current line
bool handed_back = false;   // the field editor has just handed its text back
std::vector<EditText> undo_stack, redo_stack;
EditText pending;            // the text before the step being made
bool pending_taken = false;
size_t undo_bytes = 0;
constexpr unsigned long kNoKey = ~0ul;
unsigned long step_key = kNoKey;    // the key whose step is on the stack's top
EditChange run_kind = change_other;  // that step's kind: a run goes on while it is the same
const editor_node* run_line = nullptr;  // on this line
int run_x = -1;                      // where the next character of a typing run goes

// A line's text; the field editor's work on the current line included (of
// a form line it holds the value after the label).
std::string LineText(const editor_node* l) {
  if (!field_holds || l != current) return l->s;
  const char* separator = l->FieldString ? std::strchr(l->s, kFieldSeparator) : nullptr;
  std::string label = separator ? std::string(l->s, static_cast<size_t>(separator - l->s) + 1) : "";
  return label + buf;
}

EditText TextNow(int x) {
  EditText t;
  size_t k = 0;
  for (const editor_node* l = root; l; l = l->next, k++) {
    t.lines.push_back(EditLine{LineText(l), l->FieldString != no});
    if (l == current) t.current_line = k;
  }
  t.width = DocumentHeader.width;
  t.x = x;
  t.y = Cursor.y;
  return t;
}

void Push(EditText t) {
  undo_bytes += t.Bytes();
  undo_stack.push_back(std::move(t));
  while (undo_bytes > kEditUndoBytes && undo_stack.size() > 1) {
    undo_bytes -= undo_stack.front().Bytes();
    undo_stack.erase(undo_stack.begin());
  }
}

EditText Pop() {
  EditText t = std::move(undo_stack.back());
  undo_stack.pop_back();
  undo_bytes -= t.Bytes();
  return t;
}

// The text t in the editor: the lines anew, the width, the cursor where it
// was, nothing marked.
void PutBack(const EditText& t) {
  restoring = true;
  MarkA.status = inactive;
  MarkB.status = inactive;
  HeldLine = nullptr;
  FreeAllLines();
  editor_node* last = nullptr;
  for (const EditLine& l : t.lines) {
    editor_node* node = NewEditorNode(l.text.c_str(), l.form ? yes : no);
    node->last = last;
    if (last) last->next = node;
    else root = node;
    last = node;
  }
  if (!root) root = NewEditorNode("", no);
  current = root;
  for (size_t k = 0; k < t.current_line && current->next; k++) current = current->next;
  if (t.width != DocumentHeader.width) SetDocumentWidth(t.width);
  Cursor.x = static_cast<int16_t>(t.x);
  Cursor.y = static_cast<int16_t>(t.y < wind->height ? t.y : wind->height / 2);
  Modified = yes;
  run_kind = change_other;
  pending_taken = false;
  step_key = kNoKey;
  Reprint(nullptr);
  restoring = false;
}

}  // namespace

void EditUndoStart() {
  undo_stack.clear();
  redo_stack.clear();
  undo_bytes = 0;
  step_key = kNoKey;
  pending_taken = false;
  run_kind = change_other;
  handed_back = false;
  field_holds = false;
  running = true;
}

void EditUndoEnd() {
  running = false;
  undo_stack.clear();
  redo_stack.clear();
  undo_bytes = 0;
}

// The text before the step being made becomes an undo step once the text
// differs from it: an operation that changed nothing leaves no step, and
// keeps what can be redone.
static void Settle() {
  if (!pending_taken) return;
  pending_taken = false;
  if (pending.SameText(TextNow(Cursor.x))) return;
  Push(std::move(pending));
  redo_stack.clear();
}

void EditBeforeChange(EditChange kind, int x) {
  if (!running || restoring) return;
  handed_back = false;
  bool same_key = step_key == KeysRead;  // this key's step is taken
  bool run_goes_on = kind == run_kind && run_line == current &&
                     (kind == change_typing ? x == run_x : kind == change_deleting && step_key + 1 == KeysRead);
  if (!same_key && !run_goes_on) {
    Settle();
    pending = TextNow(x);
    pending_taken = true;
  }
  if (!same_key) run_kind = kind;
  step_key = KeysRead;
  run_line = current;
  run_x = x + 1;
}

void EditFieldHoldsLine(bool holds) {
  if (!running) return;
  if (field_holds && !holds) handed_back = true;
  field_holds = holds;
}

bool EditIsHandedBack(const void* line) {
  bool was = handed_back && line == current;
  handed_back = false;
  return was;
}

// Moves the text now onto `to` and puts back the first text of `from` that
// differs from it.
static bool Step(bool redo) {
  Settle();
  EditText now = TextNow(Cursor.x);
  std::vector<EditText>& from = redo ? redo_stack : undo_stack;
  while (!from.empty() && from.back().SameText(now)) {
    if (redo) from.pop_back();
    else Pop();
  }
  if (from.empty()) {
    Bell();
    return false;
  }
  EditText target = redo ? std::move(from.back()) : Pop();
  if (redo) {
    from.pop_back();
    Push(std::move(now));
  } else {
    redo_stack.push_back(std::move(now));
  }
  PutBack(target);
  return true;
}

bool EditUndo() { return Step(false); }
bool EditRedo() { return Step(true); }
