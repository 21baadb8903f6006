#!/usr/bin/env bash
# The program and its terminal: the smallest size that holds the window, the
# notice below it (and that nothing acts behind it), every signal that ends or
# stops the program, terminals that cannot show the window, terminals without
# an alternate screen, xterm's Alt-as-Esc mode, and control characters in
# what is printed on standard error.
#
# Usage: terminal.test.sh TAVRO SOURCE_DIR
set -u
export LC_ALL=C.UTF-8
tavro=$(realpath "$1")
src=$(realpath "$2")
source "$src/tests/e2e/lib.sh"
# Signals such as SIGQUIT would leave core files (the pane inherits this).
ulimit -c 0

# A fresh folder whose working copy holds the demo, so that no box comes up.
new_case() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/case.XXXXXX")
  cp "$src/tables/demo.dat" "$dir/Temp.dat"
  cp "$src/tables/kana.tbl" "$dir/ASCII.TBL"
  echo "$dir"
}

start_demo() {
  dir=$(new_case)
  e2e_start "$dir" "$tavro"
  e2e_wait_for " Tavro 2 "
  e2e_wait_for "Ready"
}

expect_terminal_taken() {
  [[ $(e2e_pane_flag alternate_on) == 1 && $(e2e_pane_flag cursor_flag) == 0 &&
    $(e2e_pane_flag mouse_button_flag) == 1 && $(e2e_pane_flag mouse_sgr_flag) == 1 ]] ||
    e2e_fail "$1: alternate screen, hidden cursor and SGR mouse expected"
}

exit_by_menu() {
  e2e_keys M-f
  e2e_wait_for "│ Make patch... │"
  e2e_keys x
  e2e_expect_exit 5 "$1: File Exit"
}

# --- 80 x 24 and 80 x 21 hold the window at its usual cells. ---
for size in 80x24 80x21; do
  E2E_WIDTH=${size%x*} E2E_HEIGHT=${size#*x} start_demo
  [[ $(e2e_row 2) == *"═ Tavro 2 ═"* ]] || e2e_fail "$size: row 2: $(e2e_row 2)"
  [[ $(e2e_row 20) == "╚═"*"═╝" ]] || e2e_fail "$size: row 20: $(e2e_row 20)"
  e2e_expect_screen "mukashi mukashi"
  e2e_expect_screen "ASCII Table"
  exit_by_menu "$size"
  e2e_expect_terminal_restored "$size"
done

# --- Below that the notice; nothing acts behind it but its quit key. ---
for size in 79x24 80x20; do
  E2E_WIDTH=${size%x*} E2E_HEIGHT=${size#*x} e2e_start "$(new_case)" "$tavro"
  e2e_wait_for "Tavro needs a terminal of at least 80 x 21."
  e2e_expect_screen "or press Ctrl+Q to quit."
  e2e_keys C-q
  e2e_expect_exit 5 "$size: Ctrl+Q at the notice"
  e2e_expect_terminal_restored "Ctrl+Q at the notice"
done

start_demo
e2e_keys Tab Tab # the text pane, where every key is written
e2e_resize 80 20
e2e_wait_for "Tavro needs a terminal of at least 80 x 21."
e2e_type "zz"
e2e_keys C-g M-f x M-Space c F10 Enter F1 Escape
e2e_click 2 2
e2e_click 40 8
e2e_wheel 40 8 down
sleep 0.5
e2e_running || e2e_fail "a key behind the notice ended the program"
cmp -s "$src/tables/demo.dat" "$dir/Temp.dat" || e2e_fail "keys behind the notice wrote to Temp.dat"
e2e_resize 80 24
e2e_wait_gone "Tavro needs a terminal"
e2e_wait_for "Offset:"
sleep 0.3
e2e_expect_screen "Offset:          "
! e2e_screen | grep -qF "│ Make patch... │" || e2e_fail "a menu was opened behind the notice"
! e2e_screen | grep -qF "Go to offset" || e2e_fail "a box was opened behind the notice"
[[ $(e2e_row 5) == *"mukashi mukashi"* ]] || e2e_fail "the page changed behind the notice"
exit_by_menu "after the notice"

# --- Every signal whose default action ends the program gives the terminal
# back, and the program still ends by that signal. ---
for sig in QUIT USR1 USR2 ALRM PIPE XCPU XFSZ VTALRM PROF SYS TRAP RTMIN RTMAX; do
  start_demo
  e2e_signal "$sig"
  e2e_expect_ended_by "$sig"
done

# --- A signal ignored by whoever started the program (nohup) stays ignored;
# the others still give the terminal back. ---
dir=$(new_case)
e2e_start "$dir" bash -c 'trap "" HUP USR1; exec "$0"' "$tavro"
e2e_wait_for "mukashi mukashi"
e2e_signal HUP
e2e_signal USR1
sleep 0.3
e2e_running || e2e_fail "an ignored SIGHUP or SIGUSR1 ended the program"
expect_terminal_taken "after ignored signals"
e2e_signal USR2
e2e_expect_ended_by USR2 "SIGUSR2 after ignored ones"

# --- SIGTSTP leaves the terminal modes before the stop; SIGCONT takes them
# again and redraws. The bytes sent show xterm's Alt-as-Esc mode going on,
# off for the stop, on again, and off at the end. ---
dir=$(new_case)
e2e_start "$dir" bash -c 'sleep 0.5; exec "$0"' "$tavro"
e2e_tmux pipe-pane -o -t "$E2E_SESSION" "cat >$(printf %q "$E2E_TMP/bytes")"
e2e_wait_for " Tavro 2 "
e2e_signal TSTP
for ((i = 0; i < 50; i++)); do
  [[ $(e2e_pane_flag alternate_on) == 0 ]] && break
  sleep 0.1
done
e2e_expect_terminal_restored "SIGTSTP"
e2e_running || e2e_fail "SIGTSTP ended the program"
e2e_signal CONT
e2e_wait_for " Tavro 2 "
e2e_wait_for "mukashi mukashi"
expect_terminal_taken "SIGCONT"
e2e_keys M-h
e2e_wait_for "│ About  " # keys are read again
e2e_keys Escape
exit_by_menu "after SIGCONT"
e2e_expect_terminal_restored "File Exit after SIGCONT"
sleep 0.3
modes=$(grep -ao $'\e\[?1036[hl]' "$E2E_TMP/bytes" | cut -c4- | tr '\n' ' ')
[[ $modes == "1036h 1036l 1036h 1036l " ]] || e2e_fail "Alt-as-Esc mode changes: ${modes@Q}"

# --- The same under a shell with job control, where a resize while stopped
# reaches only the shell: fg takes the new size. ---
dir=$(new_case)
E2E_HEIGHT=24 e2e_start "$dir" env PS1='$ ' bash --norc --noprofile -i
e2e_wait_for '$'
e2e_type "$(printf %q "$tavro")"
e2e_keys Enter
e2e_wait_for "mukashi mukashi"
kill -s TSTP "$(pgrep -P "$(cat "$E2E_RUN_DIR/pid")" -x tavro)"
e2e_wait_for "Stopped"
e2e_expect_terminal_restored "SIGTSTP under job control"
e2e_resize 70 20
e2e_type fg
e2e_keys Enter
e2e_wait_for "(now 70 x 20)"
e2e_resize 80 24
e2e_wait_for "mukashi mukashi"
expect_terminal_taken "fg"
e2e_keys M-f
e2e_wait_for "│ Make patch... │"
e2e_keys x
e2e_wait_gone "mukashi mukashi"
e2e_expect_terminal_restored "File Exit after fg"

# --- Terminals that cannot show the window are refused, as an unknown one. ---
for term in dumb vt52 no-such-terminal; do
  e2e_start "$(new_case)" env TERM=$term "$tavro"
  code=$(e2e_wait_exit 5)
  [[ $code == 2 ]] || e2e_fail "TERM=$term: exit code $code, not 2"
  e2e_expect_screen "tavro: cannot use the terminal:"
done

# --- Without an alternate screen the window is cleared away at the end, and
# xterm's mode is left alone. ---
for term in vt100 linux ansi; do
  dir=$(new_case)
  e2e_start "$dir" env TERM=$term bash -c 'sleep 0.5; exec "$0"' "$tavro"
  e2e_tmux pipe-pane -o -t "$E2E_SESSION" "cat >$(printf %q "$E2E_TMP/bytes-$term")"
  e2e_wait_for "Ready"
  e2e_expect_screen "mukashi mukashi"
  exit_by_menu "TERM=$term"
  sleep 0.2
  ! e2e_screen | grep -qF -e "Tavro 2" -e "Editting" -e "mukashi" ||
    e2e_fail "TERM=$term: the window stays behind after the end"
  ! grep -qa $'\e\[?1036' "$E2E_TMP/bytes-$term" || e2e_fail "TERM=$term: sent xterm's 1036 mode"
done

# --- Names on standard error show their control characters escaped. ---
cd "$(new_case)" || exit 1
hostile=$'\e]0;PWNED\a\e[2J'
for args in "-t|$hostile" "--table=$hostile" "-$hostile"; do
  IFS='|' read -r -a argv <<<"$args"
  err=$("$tavro" "${argv[@]}" 2>&1 >/dev/null </dev/null)
  code=$?
  [[ $code == 2 ]] || e2e_fail "${argv[*]@Q}: exit code $code"
  [[ $err != *[$'\e\a']* ]] || e2e_fail "${argv[*]@Q}: control characters on standard error"
  [[ $err == *'\e]0;PWNED\x07\e[2J'* ]] || e2e_fail "${argv[*]@Q}: standard error: ${err@Q}"
done
dir=$(new_case)
e2e_start "$dir" env TERM=$'x\e[2J' bash -c 'exec "$0" 2>err.txt' "$tavro"
code=$(e2e_wait_exit 5)
err=$(cat "$dir/err.txt")
[[ $code == 2 && $err == *"'x\\e[2J'"* && $err != *$'\e'* ]] ||
  e2e_fail "TERM with an escape: code $code, standard error ${err@Q}"

echo "terminal: ok"
