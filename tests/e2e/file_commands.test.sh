#!/usr/bin/env bash
# The File menu in a real terminal: Open a file by its name, overtype a byte,
# Save As another name; then `tavro FILE`, the arrow keys, typing and Save.
# Each time the bytes on disk are checked.
#
# Usage: file_commands.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# Screen cells of the hex pane's and the text pane's inner areas, and the row
# of the Filename label.
hex_x=12 text_x=46 top=5 filename_row=18

# The hex pane's row R as it shows on the screen.
hex_row() {
  local -a rows
  mapfile -t rows <<<"$(e2e_screen)"
  echo "${rows[$(($1 + top))]:$hex_x:32}"
}

# Waits until the hex pane's row R shows HEX.
wait_hex_row() {
  local deadline=$((SECONDS + 5))
  # The cursor's byte is marked.
  until [[ $(e2e_unmarked "$(hex_row "$1")" "$2") == "$2" ]]; do
    ((SECONDS <= deadline)) || e2e_fail "hex row $1 is '$(hex_row "$1")', not '$2'"
    sleep 0.05
  done
}

# The first 16 bytes of FILE in upper-case hexadecimal, as the hex pane shows them.
hex_of() {
  od -An -tx1 -v -N 16 "$1" | tr -d ' \n' | tr a-f A-F
}

expect_label() {
  local row
  row=$(e2e_row $filename_row)
  [[ ${row:13:30} == "$(printf '%-30s' "$1")" ]] || e2e_fail "Filename shows '${row:13:30}', not '$1'"
}

exit_program() {
  e2e_keys M-f x
  e2e_expect_exit 5
}

# --- Open by name, overtype a byte, Save As another name. ---
dir="$E2E_TMP/open"
mkdir "$dir"
for i in {1..10}; do printf 'Line %02d of the data file.\n' "$i"; done >"$dir/data.bin"
cp "$dir/data.bin" "$E2E_TMP/data.orig"

# No working copy yet: it is created empty, which the program tells.
e2e_start "$dir" "$tavro"
e2e_wait_for "File not found"
e2e_keys Enter
e2e_wait_for "Ready"

e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "data.bin"
e2e_keys Enter
wait_hex_row 0 "$(hex_of "$dir/data.bin")"
e2e_wait_for "ine 01 of the d" # the cursor marked on the first byte
expect_label "data.bin"
cmp -s "$dir/Temp.dat" "$dir/data.bin" || e2e_fail "Open did not copy data.bin onto Temp.dat"

# The third byte ("n" of "Line") becomes "N" from the text pane.
e2e_click $((text_x + 2)) $top
e2e_type "N"
wait_hex_row 0 "4C694E65$(hex_of "$dir/data.bin" | cut -c9-)"

e2e_keys M-f a
e2e_wait_for "Open file..."
e2e_type "out.bin"
e2e_keys Enter
{
  printf 'LiNe'
  tail -c +5 "$E2E_TMP/data.orig"
} >"$E2E_TMP/expected"
e2e_wait_same "$dir/out.bin" "$E2E_TMP/expected"
e2e_wait_for "out.bin"
expect_label "out.bin"
[[ $(od -An -c -N 4 "$dir/out.bin" | tr -d ' ') == "LiNe" ]] || e2e_fail "out.bin starts wrong"
cmp -s "$dir/data.bin" "$E2E_TMP/data.orig" || e2e_fail "Save As changed data.bin"
cmp -s "$dir/Temp.dat" "$E2E_TMP/expected" || e2e_fail "Temp.dat does not hold the edit"
exit_program

# --- tavro FILE, the arrow keys, typing, Save. ---
dir="$E2E_TMP/start"
mkdir "$dir"
head -c 400 /dev/zero | tr '\0' '.' >"$dir/other.bin"
cp "$dir/other.bin" "$E2E_TMP/other.orig"
e2e_start "$dir" "$tavro" "other.bin"
wait_hex_row 0 "$(printf '2E%.0s' {1..16})"
expect_label "other.bin"

# The text pane takes the focus; the cursor starts on the first byte. Two
# right and one down: offset 18.
e2e_keys Tab Tab
e2e_keys Right Right Down
e2e_wait_for " 18"
e2e_type "XY"
wait_hex_row 1 "2E2E5859$(printf '2E%.0s' {1..12})"
e2e_keys M-f s
{
  head -c 18 "$E2E_TMP/other.orig"
  printf 'XY'
  tail -c +21 "$E2E_TMP/other.orig"
} >"$E2E_TMP/expected"
e2e_wait_same "$dir/other.bin" "$E2E_TMP/expected"
[[ $(stat -c %s "$dir/other.bin") == 400 ]] || e2e_fail "Save changed the length"
exit_program
echo "PASS"
