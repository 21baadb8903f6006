# End-to-end test helpers: run a program inside a detached tmux pane of
# 80 x 25 cells with TERM=xterm-256color, look at the screen, and type or
# click into it. Source this file from a tests/e2e/<name>.test.sh script.
#
#   e2e_begin TAVRO SOURCE_DIR    a script's first step: sets $tavro and $src
#                                 to their full paths, LC_ALL to C.UTF-8, and
#                                 makes $dir, a fresh folder, the current one
#   e2e_start DIR CMD [ARGS...]   start CMD in DIR in a fresh pane (the pane
#                                 of an earlier e2e_start goes); the pane is
#                                 E2E_WIDTH x E2E_HEIGHT (80 x 25) cells
#   e2e_wait_for TEXT [SECONDS]   wait until the screen shows TEXT (else fail)
#   e2e_wait_gone TEXT [SECONDS]  wait until the screen no longer shows TEXT
#   e2e_screen                    print the screen, 25 lines of text
#   e2e_row N                     print screen row N (0-based)
#   e2e_keys KEY...               tmux key names: Enter, Escape, Tab, BTab,
#                                 Up, C-Home, M-f, F1, "q" ...
#   e2e_type TEXT                 type TEXT literally
#   e2e_mouse_down X Y [BUTTON]   SGR press at the 0-based cell X,Y
#                                 (BUTTON 0 left, 1 middle, 2 right)
#   e2e_mouse_drag X Y [BUTTON]   SGR motion with the button held
#   e2e_mouse_up X Y [BUTTON]     SGR release
#   e2e_click X Y [BUTTON]        press and release
#   e2e_sgr CODE X Y M|m         any SGR report (CODE 35: a motion with no
#                                 button, as tmux sends during a drag)
#   e2e_wheel X Y up|down         one wheel step
#   e2e_resize WIDTH HEIGHT       resize the pane
#   e2e_pane_flag NAME            a tmux pane flag: alternate_on, cursor_flag,
#                                 mouse_any_flag, mouse_sgr_flag, ...
#   e2e_wait_exit [SECONDS]       wait for CMD to end and print its exit code
#   e2e_expect_exit [SECONDS [WHAT]]
#                                 wait for CMD to end, fail unless with
#                                 code 0 (WHAT names the way out)
#   e2e_running                   true while CMD has not ended
#   e2e_signal SIGNAL             send SIGNAL to CMD
#   e2e_fail MESSAGE              print MESSAGE and the screen, exit 1
#   e2e_expect_screen TEXT        fail unless the screen shows TEXT
#   e2e_expect_shown ROW CAPTION  wait until the offset pane's first row
#                                 reads ROW and the Offset caption CAPTION
#   e2e_wait_same FILE EXPECTED   wait until FILE holds the bytes of the
#                                 file EXPECTED (else fail)
#   e2e_expect_terminal_restored WHAT
#                                 fail unless the pane is as the program
#                                 found it: main screen, cursor shown, no
#                                 mouse reports (WHAT names the way out)
#   e2e_expect_ended_by SIGNAL [WHAT]
#                                 wait for CMD to end by SIGNAL, and fail
#                                 unless the pane is as it found it
#   e2e_cleanup                   kill the pane (done on exit by itself)
#
# After CMD ends the pane stays open, so the screen and the terminal flags it
# left behind can still be read.

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavro-e2e.XXXXXX")
# Journals of writes in place go to the test's own folder, not the user's.
export XDG_STATE_HOME="$E2E_TMP/state"
E2E_SOCKET="tavro-e2e-$$"
E2E_SESSION="e2e"
E2E_RUN=0
E2E_RUN_DIR="$E2E_TMP/run-0"

e2e_begin() {
  export LC_ALL=C.UTF-8
  tavro=$(realpath "$1")
  src=$(realpath "$2")
  dir=$(mktemp -d "$E2E_TMP/case.XXXXXX")
  cd "$dir" || exit 1
}

e2e_tmux() {
  LC_ALL=C.UTF-8 tmux -u -L "$E2E_SOCKET" -f /dev/null "$@"
}

e2e_cleanup() {
  local status=$?
  e2e_tmux kill-server 2>/dev/null || true
  # A sanitizer build writes what it found to files of its own, since the
  # pane's standard error is lost with the pane.
  local report
  for report in "$E2E_TMP"/run-*/sanitizer.*; do
    [[ -e $report ]] || continue
    echo "e2e: sanitizer report from $(basename "$(dirname "$report")"):"
    cat "$report"
    status=1
  done
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
  rm -rf "$E2E_TMP"
  exit "$status"
}
trap e2e_cleanup EXIT

e2e_start() {
  local dir=$1
  shift
  local cmd
  cmd=$(printf '%q ' "$@")
  # A script may run several cases one after another. Each start has a
  # session and a folder of its own, so that the shell of an earlier pane
  # cannot write into this one's files; the earlier pane goes only once the
  # new one is up, since a server left with no session exits and could take
  # a session being made with it.
  local old=$E2E_SESSION
  E2E_RUN=$((E2E_RUN + 1))
  E2E_SESSION="e2e-$E2E_RUN"
  E2E_RUN_DIR="$E2E_TMP/run-$E2E_RUN"
  mkdir -p "$E2E_RUN_DIR"
  # The pane's shell records the exit code and stays, keeping the screen.
  local run qdir script
  run=$(printf "%q" "$E2E_RUN_DIR")
  qdir=$(printf "%q" "$dir")
  script="cd $qdir || exit 1
export TERM=xterm-256color LC_ALL=C.UTF-8
export ASAN_OPTIONS=log_path=$run/sanitizer UBSAN_OPTIONS=log_path=$run/sanitizer:print_stacktrace=1
bash -c 'echo \$\$ > \"\$0\"; exec \"\$@\"' $run/pid $cmd
echo \$? > $run/exit
exec sleep 86400"
  printf '%s\n' "$script" >"$E2E_RUN_DIR/run.sh"
  e2e_tmux new-session -d -x "${E2E_WIDTH:-80}" -y "${E2E_HEIGHT:-25}" -s "$E2E_SESSION" \
    "bash $run/run.sh"
  e2e_tmux set-option -t "$E2E_SESSION" status off >/dev/null
  if ((E2E_RUN > 1)); then
    e2e_tmux kill-session -t "=$old" 2>/dev/null || true
  fi
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $E2E_RUN_DIR/pid ]] && return 0
    sleep 0.05
  done
  e2e_fail "the command did not start"
}

e2e_screen() {
  e2e_tmux capture-pane -p -t "$E2E_SESSION"
}

e2e_row() {
  e2e_screen | sed -n "$(($1 + 1))p"
}

e2e_fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  e2e_screen >&2 2>/dev/null || true
  echo "--------------" >&2
  exit 1
}

e2e_wait_for() {
  local text=$1 seconds=${2:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS <= deadline)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  e2e_fail "timed out waiting for: $text"
}

# The Offset caption stands on screen row 19 from x=35.
e2e_expect_shown() {
  local want_row=$1 want_caption screen caption_row deadline=$((SECONDS + 5))
  want_caption=$(printf '%-8s' "$2")
  while :; do
    screen=$(e2e_screen)
    caption_row=$(sed -n 20p <<<"$screen")
    [[ $(sed -n 6p <<<"$screen") == *"$want_row"* && ${caption_row:35:8} == "$want_caption" ]] &&
      return 0
    ((SECONDS <= deadline)) || e2e_fail "expected offset row $want_row and caption '$2'"
    sleep 0.05
  done
}

e2e_wait_same() {
  local deadline=$((SECONDS + 5))
  until cmp -s "$1" "$2"; do
    ((SECONDS <= deadline)) || e2e_fail "$1 differs from $2: $(cmp "$1" "$2" 2>&1)"
    sleep 0.05
  done
}

e2e_wait_gone() {
  local text=$1 seconds=${2:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS <= deadline)); do
    e2e_screen | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  e2e_fail "timed out waiting for this to go: $text"
}

e2e_expect_screen() {
  e2e_screen | grep -qF -- "$1" || e2e_fail "the screen does not show: $1"
}

e2e_keys() {
  e2e_tmux send-keys -t "$E2E_SESSION" "$@"
}

e2e_type() {
  e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"
}

e2e_sgr() {
  # SGR report: ESC [ < code ; column ; row, 1-based, M for press or motion,
  # m for release.
  e2e_tmux send-keys -t "$E2E_SESSION" -l -- $'\e'"[<$1;$(($2 + 1));$(($3 + 1))$4"
}

e2e_mouse_down() { e2e_sgr "${3:-0}" "$1" "$2" M; }
e2e_mouse_drag() { e2e_sgr "$((32 + ${3:-0}))" "$1" "$2" M; }
e2e_mouse_up() { e2e_sgr "${3:-0}" "$1" "$2" m; }

e2e_click() {
  e2e_mouse_down "$1" "$2" "${3:-0}"
  e2e_mouse_up "$1" "$2" "${3:-0}"
}

e2e_wheel() {
  local code=64
  [[ $3 == down ]] && code=65
  e2e_sgr "$code" "$1" "$2" M
}

e2e_resize() {
  e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"
}

e2e_pane_flag() {
  e2e_tmux display-message -p -t "$E2E_SESSION" "#{$1}"
}

e2e_running() {
  [[ ! -e $E2E_RUN_DIR/exit ]]
}

e2e_wait_exit() {
  local seconds=${1:-10}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS <= deadline)); do
    if [[ -s $E2E_RUN_DIR/exit ]]; then
      cat "$E2E_RUN_DIR/exit"
      return 0
    fi
    sleep 0.1
  done
  e2e_fail "the command did not end"
}

e2e_expect_exit() {
  local code
  code=$(e2e_wait_exit "${1:-10}")
  [[ $code == 0 ]] || e2e_fail "${2:-the command} ended with code $code, not 0"
}

e2e_expect_ended_by() {
  local what=${2:-SIG$1} code
  code=$(e2e_wait_exit 5)
  [[ $code == $((128 + $(kill -l "$1"))) ]] || e2e_fail "$what ended with code $code"
  e2e_expect_terminal_restored "$what"
}

e2e_signal() {
  kill -s "$1" "$(cat "$E2E_RUN_DIR/pid")"
}

e2e_expect_terminal_restored() {
  local flag want
  for flag in alternate_on=0 cursor_flag=1 mouse_any_flag=0 mouse_button_flag=0 \
    mouse_sgr_flag=0; do
    want=${flag#*=}
    flag=${flag%=*}
    [[ $(e2e_pane_flag "$flag") == "$want" ]] ||
      e2e_fail "$1: after the end the pane's $flag is $(e2e_pane_flag "$flag"), not $want"
  done
}

# TEXT with each cell that shows the cursor mark taken from WANT instead:
# for comparing a pane's row whatever byte the cursor stands on.
e2e_unmarked() {
  local got=$1 want=$2 out="" k c
  for ((k = 0; k < ${#got}; k++)); do
    c=${got:k:1}
    [[ $c == "█" ]] && c=${want:k:1}
    out+=$c
  done
  printf '%s' "$out"
}
