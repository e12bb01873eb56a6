#!/usr/bin/env bash
# Text beyond ASCII and a word longer than the width, in a real terminal: a
# document typed with "Grüße, café, naïve", a 70-letter word and "end" is
# edited in the middle (three letters typed and taken back before the long
# word, three typed inside it), stored, and after the shell is ended and
# started again it shows exactly that text: no letter lost or turned into a
# command, no blank put into the word or taken out.
source "$(dirname "$0")/lib.sh"

DATA="$WORK/TEXT.ZUB"

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# Whether the data file holds these bytes (hex, no spaces) somewhere.
file_holds() { od -An -v -tx1 "$DATA" | tr -d ' \n' | grep -q "$1"; }
wait_file_holds() {
  local i
  for ((i = 0; i < 200; i++)); do
    file_holds "$1" && return 0
    sleep 0.05
  done
  fail "the data file never held the stored text $1"
}

word=""
for ((i = 0; i < 70; i++)); do word+=$(printf "\\x$(printf %x $((97 + (i * 7) % 26)))"); done
head30=${word:0:30}
tail40=${word:30}
edited="${head30}XYZ${tail40}"  # 73 letters

# 1. A new document; the text typed.
e2e_start "cd '$WORK' && '$ZUB1' TEXT"
e2e_wait_text "INS"
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys d
e2e_wait_text "Type the name of the item."
e2e_type "Grüße"
e2e_keys Enter
e2e_wait_text "<F1>=Help,  <F2>=Tools,  <ESC>=Finish"
e2e_type "Grüße, café, naïve $word end"
e2e_wait_text " end"
e2e_wait_text "Grüße, café, naïve"
e2e_wait_text "${word:0:40}"
e2e_wait_text "${word:40} end"

# 2. Edited in the middle: three letters typed after "naïve" and taken back;
#    three typed into the long word, 30 letters in.
e2e_keys C-PageUp End
e2e_type "abc"
e2e_wait_text "naïveabc"
e2e_keys BSpace BSpace BSpace
e2e_wait_gone "naïveabc"
e2e_keys Down Home
rights=()
for ((i = 0; i < 30; i++)); do rights+=(Right); done
e2e_keys "${rights[@]}"
e2e_type "XYZ"
e2e_wait_text "${edited:0:40}"
e2e_wait_text "${edited:40} end"

# 3. Esc stores it: the first line ends with the soft break (a blank), the
#    second with the word cut (no blank), in code page 437.
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
first="4772 81e1 652c 2063 6166 822c 206e 618b 7665"
want="080228${first// /}ff0a$(hex "${edited:0:40}")1f0a$(hex "${edited:40} end")0a00"
wait_file_holds "$want"
file_holds "$(hex "Gr")81e1$(hex e)" || fail "the item's name is not stored as Grüße"

# 4. Ended and started again: the same text on the screen.
e2e_restart_shell "cd '$WORK' && '$ZUB1' TEXT"
e2e_wait_text "Grüße"
e2e_keys Enter
e2e_wait_text "<ESC>=Finish"
e2e_wait_text "Grüße, café, naïve"
e2e_wait_text "${edited:0:40}"
e2e_wait_text "${edited:40} end"
e2e_screen | grep -qF "naïve ${edited:0:5}" && fail "the long word came back onto the first line"
e2e_keys Escape
e2e_wait_gone "<ESC>=Finish"
file_holds "$want" || fail "opening and leaving the document changed it"
echo "e2e_text: passed"
