#!/usr/bin/env bash
# Saving in a real terminal, checked on disk byte for byte: the file opened
# is the file saved whatever its name, questions before an edit is lost or a
# file replaced (each answered both ways), the record of unsaved edits after
# SIGKILL, one program per working copy, Temp.dat removed while shown, an
# empty file, a file whose size is not known in advance.
#
# Usage: saving.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# Screen cells of the text pane's first inner cell.
text_x=46 top=5

# Waits until FILE holds exactly TEXT.
wait_bytes() {
  printf '%s' "$2" >"$E2E_TMP/expected"
  e2e_wait_same "$1" "$E2E_TMP/expected"
}

# Fails unless FILE holds exactly TEXT.
expect_bytes() {
  [[ $(od -An -c "$1") == $(printf '%s' "$2" | od -An -c) ]] ||
    e2e_fail "$1 holds '$(cat "$1")', not '$2'"
}

# Overtypes the first byte from the text pane with CHAR.
type_first() {
  e2e_click $text_x $top
  e2e_type "$1"
}

# A fresh folder for one case.
folder() {
  local dir="$E2E_TMP/$1"
  mkdir "$dir"
  echo "$dir"
}

# --- A name outside code page 437 is saved to that very file. ---
dir=$(folder names)
printf 'original' >"$dir/日本.bin"
printf 'decoy' >"$dir/??.bin"
e2e_start "$dir" "$tavro" "日本.bin"
e2e_wait_for "original"
type_first "O"
e2e_wait_for "O█iginal"
e2e_keys M-f s
wait_bytes "$dir/日本.bin" "Original"
expect_bytes "$dir/??.bin" "decoy"
e2e_keys M-f x # saved: no question
e2e_expect_exit 5

# --- Save right after start-up asks for a file; temp.dat beside is left. ---
dir=$(folder startup-save)
printf 'working copy' >"$dir/Temp.dat"
printf 'unrelated' >"$dir/temp.dat"
e2e_start "$dir" "$tavro"
e2e_wait_for "working copy"
type_first "W"
e2e_keys M-f s
e2e_wait_for "Open file..."
e2e_keys Escape
e2e_wait_gone "Open file..."
expect_bytes "$dir/temp.dat" "unrelated"
# Open of the working copy's own name keeps it and says so (the temp.dat
# beside it is a file of its own).
e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "TEMP.DAT"
e2e_keys Enter
e2e_wait_for "TEMP.DAT is the working copy"
expect_bytes "$dir/Temp.dat" "Working copy"
expect_bytes "$dir/temp.dat" "unrelated"
# Save As the working copy's name is refused.
e2e_keys M-f a
e2e_wait_for "Open file..."
e2e_type "TEMP.DAT"
e2e_keys Enter
e2e_wait_for "is the name of the working copy"
e2e_keys Enter
[[ ! -e $dir/TEMP.DAT ]] || e2e_fail "Save As TEMP.DAT made a file"

# --- Save As over an existing file: No keeps it, Yes replaces it. ---
printf 'old' >"$dir/old.bin"
for answer in n y; do
  e2e_keys M-f a
  e2e_wait_for "Open file..."
  e2e_type "old.bin"
  e2e_keys Enter
  e2e_wait_for "old.bin exists. Replace it?"
  e2e_keys "$answer"
  e2e_wait_gone "Replace it?"
  if [[ $answer == n ]]; then
    sleep 0.3
    expect_bytes "$dir/old.bin" "old"
  else
    wait_bytes "$dir/old.bin" "Working copy"
  fi
done
e2e_keys M-f x
e2e_expect_exit 5

# --- Exit with unsaved edits, from each way out: Cancel stays, No leaves
# the file as it was, Yes saves it. ---
dir=$(folder exit)
for way in menu alt-f4 control; do
  for answer in Escape n y; do
    printf 'abc' >"$dir/data.bin"
    e2e_start "$dir" "$tavro" data.bin
    e2e_wait_for "abc"
    type_first "X"
    e2e_wait_for "X█c"
    case $way in
    menu) e2e_keys M-f x ;;
    alt-f4) e2e_keys M-F4 ;;
    control) e2e_keys M-Space c ;;
    esac
    e2e_wait_for "Save changes to data.bin?"
    e2e_keys "$answer"
    if [[ $answer == Escape ]]; then
      e2e_wait_gone "Save changes"
      e2e_running || e2e_fail "$way, Cancel ended the program"
      expect_bytes "$dir/data.bin" "abc"
      e2e_keys M-f x
      e2e_wait_for "Save changes to data.bin?"
      e2e_keys n
    fi
    e2e_expect_exit 5
    if [[ $answer == y ]]; then
      expect_bytes "$dir/data.bin" "Xbc"
      [[ ! -e $dir/Temp.dat.unsaved ]] || e2e_fail "$way, Yes left the record of unsaved edits"
    else
      expect_bytes "$dir/data.bin" "abc"
      expect_bytes "$dir/Temp.dat" "Xbc"
    fi
    rm -f "$dir/Temp.dat.unsaved"
  done
done

# --- Killed after typing: the next start on another file asks first. ---
dir=$(folder killed)
printf 'first file' >"$dir/a.bin"
printf 'second file' >"$dir/b.bin"
e2e_start "$dir" "$tavro" a.bin
e2e_wait_for "first file"
type_first "F"
e2e_wait_for "F█rst file"
e2e_signal KILL
e2e_wait_exit 5 >/dev/null
expect_bytes "$dir/Temp.dat" "First file"
for answer in n y; do
  e2e_start "$dir" "$tavro" b.bin
  e2e_wait_for "holds changes that were not saved"
  e2e_keys "$answer"
  if [[ $answer == n ]]; then
    e2e_wait_for "First file"
    expect_bytes "$dir/Temp.dat" "First file"
    e2e_keys M-f x
    e2e_wait_for "Save changes to temp.dat?"
    e2e_keys n
  else
    e2e_wait_for "second file"
    expect_bytes "$dir/Temp.dat" "second file"
    e2e_keys M-f x
  fi
  e2e_expect_exit 5
done
expect_bytes "$dir/a.bin" "first file"

# --- A second program in the folder ends before it touches anything. ---
dir=$(folder locked)
printf 'mine' >"$dir/a.bin"
printf 'other' >"$dir/b.bin"
e2e_start "$dir" "$tavro" a.bin
e2e_wait_for "mine"
type_first "M"
e2e_wait_for "M█ne"
err=$(cd "$dir" && "$tavro" b.bin 2>&1 </dev/null)
code=$?
[[ $code == 2 ]] || e2e_fail "the second program ended with $code"
[[ $err == *"Temp.dat in this folder is in use by another Tavro"* ]] ||
  e2e_fail "the second program said: $err"
expect_bytes "$dir/Temp.dat" "Mine"
! compgen -G "$dir/.tavro-*" >/dev/null || e2e_fail "the second program left a file"

# --- Temp.dat removed while shown: the edits go on and are saved. ---
rm "$dir/Temp.dat"
e2e_click $((text_x + 1)) $top
e2e_type "I"
e2e_wait_for "MI█e"
e2e_keys M-f s
wait_bytes "$dir/a.bin" "MIne"
e2e_keys M-f x
e2e_expect_exit 5

# --- An empty file opens empty and takes typing; a file of unknown size is
# read to its end. ---
dir=$(folder empty)
: >"$dir/empty.bin"
printf 'x' >"$dir/Temp.dat"
e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "empty.bin"
e2e_keys Enter
e2e_wait_gone "Open file..."
sleep 0.3
e2e_screen | grep -qF "File not found" && e2e_fail "an empty file said File not found"
e2e_click $text_x $top
e2e_type "Hi"
e2e_keys M-f s
wait_bytes "$dir/empty.bin" "Hi"
e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "/proc/self/cmdline"
e2e_keys Enter
printf '%s\0' "$tavro" >"$E2E_TMP/cmdline"
e2e_wait_same "$dir/Temp.dat" "$E2E_TMP/cmdline"
e2e_keys M-f x
e2e_expect_exit 5
# --- A second hard link sees the save; a missing folder is told as such. ---
dir=$(folder links)
printf 'linked' >"$dir/a.bin"
ln "$dir/a.bin" "$dir/b.bin"
e2e_start "$dir" "$tavro" a.bin
e2e_wait_for "linked"
type_first "L"
e2e_keys M-f s
wait_bytes "$dir/b.bin" "Linked"
expect_bytes "$dir/a.bin" "Linked"
e2e_keys M-f a
e2e_wait_for "Open file..."
e2e_type "nowhere/c.bin"
e2e_keys Enter
e2e_wait_for "Path not found: nowhere/c.bin"
e2e_keys Enter
e2e_keys M-f x
e2e_expect_exit 5

# --- The largest file there can be (tmpfs allows 2^63 - 1 bytes): Ctrl+End
# shows its last page, and the last byte takes typing. ---
if shm=$(mktemp -d /dev/shm/tavro-e2e.XXXXXX 2>/dev/null); then
  if truncate -s 9223372036854775807 "$shm/Temp.dat" 2>/dev/null; then
    e2e_start "$shm" "$tavro"
    e2e_wait_for "Ready"
    e2e_click $text_x $top
    e2e_keys C-End
    e2e_wait_for "FFFFFF0"
    e2e_click $((12 + 2 * 14)) $((top + 7))
    e2e_wait_for "9223372036854775806"
    e2e_keys Tab
    e2e_type "Z"
    e2e_wait_for "5A"
    [[ $(od -An -c -j 9223372036854775806 -N 1 "$shm/Temp.dat" | tr -d ' ') == Z ]] ||
      e2e_fail "the last byte was not written"
    e2e_keys M-f x
    e2e_wait_for "Save changes to temp.dat?"
    e2e_keys n
    e2e_expect_exit 5
  fi
  rm -rf "$shm"
fi
echo "PASS"
