#!/usr/bin/env bash
# The main window in a real terminal: its first screen, Help and About with
# the mouse and the keyboard, the ways out (File Exit, the control menu,
# signals) and the terminal left as it was found.
#
# Usage: window.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# Starts the program in a fresh empty folder, where the working copy is
# created empty, and closes the "File not found" box that this brings.
start_empty() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/case.XXXXXX")
  e2e_start "$dir" "$tavro"
  e2e_wait_for "File not found"
  e2e_keys Enter
  e2e_wait_for " Tavro 2 "
  e2e_wait_for "Ready"
}

expect_about_box() {
  e2e_wait_for "Welcome to Tavro 2.0 BETA 2."
  e2e_expect_screen "< OK >"
  # grep counts rows from 1, so its number is the 0-based row below the
  # first line: the second line, which is empty.
  local row
  row=$(e2e_screen | grep -nF "Welcome to Tavro 2.0 BETA 2." | cut -d: -f1)
  [[ $(e2e_row "$row") =~ ║\ +║ ]] || e2e_fail "the About box's second line is not empty"
  e2e_keys Enter
  e2e_wait_gone "Welcome to Tavro"
}

# --- The first screen, About twice, File Exit. ---
start_empty
[[ $(e2e_row 2) == *"═ Tavro 2 ═"* ]] || e2e_fail "no title in the top frame row"
[[ $(e2e_row 3) == "║ File  Edit  Translation  Help "* ]] || e2e_fail "menu bar: $(e2e_row 3)"
row18=$(e2e_row 18)
row19=$(e2e_row 19)
[[ ${row18:1:8} == "Editting" ]] || e2e_fail "row 18: $row18"
[[ ${row18:13:8} == "temp.dat" ]] || e2e_fail "file name label: $row18"
[[ ${row18:45:5} == "Ready" ]] || e2e_fail "status label: $row18"
[[ ${row19:1:11} == "ASCII Table" ]] || e2e_fail "row 19: $row19"
[[ ${row19:27:7} == "Offset:" ]] || e2e_fail "row 19: $row19"
[[ $(e2e_pane_flag alternate_on) == 1 && $(e2e_pane_flag cursor_flag) == 0 &&
  $(e2e_pane_flag mouse_sgr_flag) == 1 ]] ||
  e2e_fail "while running: alternate screen, hidden cursor and SGR mouse expected"

# Help with the mouse: the title drops its menu, a click on About opens the box.
e2e_click 28 3
e2e_wait_for "│ About  "
row5=$(e2e_row 5)
before=${row5%%│ About*}
e2e_click $((${#before} + 2)) 5
expect_about_box
e2e_wait_gone "│ About  "

# Help with Alt+H, then its access letter.
e2e_keys M-h
e2e_wait_for "│ About  "
e2e_keys a
expect_about_box

e2e_keys M-f
e2e_wait_for "│ Make patch... │"
e2e_keys x
e2e_expect_exit 5
e2e_expect_terminal_restored "File Exit"

# --- The control menu's Close, opened with the mouse and with Alt+Space. ---
for how in mouse keys; do
  start_empty
  if [[ $how == mouse ]]; then
    e2e_click 2 2
  else
    e2e_keys M-Space
  fi
  e2e_wait_for "│ Close"
  e2e_keys c
  e2e_expect_exit 5 "the control menu's Close ($how)"
  e2e_expect_terminal_restored "control menu ($how)"
done

# --- A terminal too small for the window shows a notice until it grows. ---
start_empty
e2e_resize 60 20
e2e_wait_for "Tavro needs a terminal of at least 80 x 21."
e2e_resize 80 25
e2e_wait_for " Tavro 2 "
e2e_wait_gone "Tavro needs a terminal"
[[ $(e2e_row 3) == "║ File  Edit  Translation  Help "* ]] || e2e_fail "menu bar after resize: $(e2e_row 3)"
e2e_keys M-f x
e2e_expect_exit 5 "File Exit after the resize"

# --- Signals that end the program give the terminal back. ---
for sig in TERM INT HUP; do
  start_empty
  e2e_signal "$sig"
  e2e_expect_ended_by "$sig"
done

echo "PASS"
