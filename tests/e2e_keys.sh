#!/usr/bin/env bash
# Keys, mouse and screen of ZUB1 in a real terminal: tmux's own key names
# and mouse reports go through the decoder, UTF-8 text comes back as the
# same glyphs, the selection bar follows the arrows, a lone Escape is Esc,
# a click on a prompt key group is that key, and a resize redraws.
source "$(dirname "$0")/lib.sh"

# The text of the row holding the selection bar (background cyan).
bar_row() {
  e2e_tmux capture-pane -p -e -t e2e | grep '\[46m' | head -1 \
    | sed -e 's/\x1b\[[0-9;]*m//g' -e 's/█//g' -e 's/^ *//' -e 's/ *$//'
}

# Click at 0-based screen column $1, row $2.
click() {
  local col=$(($1 + 1)) row=$(($2 + 1))
  e2e_tmux send-keys -t e2e -l $'\e[<0;'"$col;$row"$'M\e[<0;'"$col;$row"'m'
  sleep 0.15
}

e2e_start "cd '$WORK' && '$ZUB1' KEYS"
e2e_wait_text "ESC = Return"

# 1. Ins opens the choice of item types; a lone Escape closes it again.
e2e_keys IC
e2e_wait_text "What do you want?"
e2e_keys Escape
e2e_wait_gone "What do you want?"

# 2. A click on <INS> in the prompt line is the Ins key.
prompt_line=$(e2e_screen | head -1)
prefix=${prompt_line%%<INS>*}
[ "$prefix" != "$prompt_line" ] || fail "no <INS> in the prompt line: $prompt_line"
click $((${#prefix} + 2)) 0
e2e_wait_text "What do you want?"

# 3. Two documents, one named in UTF-8: the name comes back as typed.
e2e_keys d
e2e_type "Café"
e2e_keys Enter
e2e_wait_text "Café"
e2e_keys IC d
e2e_type "Zebra"
e2e_keys Enter
e2e_wait_text "Zebra"

# 4. The bar follows Up and Down.
[ "$(bar_row)" = "Zebra" ] || fail "the new item is not selected: bar on '$(bar_row)'"
e2e_keys Down
[ "$(bar_row)" = "Café" ] || fail "Down did not move the bar to Café: bar on '$(bar_row)'"
e2e_keys Up
[ "$(bar_row)" = "Zebra" ] || fail "Up did not move the bar back: bar on '$(bar_row)'"

# 5. A smaller terminal shows what fits; back at 80x25 all is drawn again.
e2e_tmux resize-window -t e2e -x 60 -y 20
sleep 0.4
e2e_wait_text "Zebra"
e2e_tmux resize-window -t e2e -x 80 -y 25
sleep 0.4
e2e_wait_text "ZUB1  Version 1.1"
[ "$(bar_row)" = "Zebra" ] || fail "the bar was lost in the resize: bar on '$(bar_row)'"

# 6. Esc at the root asks, y ends with status 0 and gives the terminal back.
e2e_keys Escape
e2e_wait_text "Are you sure you want to exit?"
e2e_keys y
status=$(e2e_wait_exit)
[ "$status" = 0 ] || fail "status $status after leaving"
[ "$(e2e_alternate_on)" = 0 ] || fail "the terminal was left in the alternate screen"
echo "e2e_keys: ok"
