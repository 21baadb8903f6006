#!/usr/bin/env bash
# The window loads no library it does not need at every start: the maths
# library and libpng each cost a third of a MiB of resident pages, and
# nothing the window draws uses them.
#
# Usage: window_libraries.test.sh TAVRO
set -u
command -v readelf >/dev/null || { echo "readelf is needed" >&2; exit 77; }
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || { echo "FAIL: no libraries read from $1" >&2; exit 1; }
status=0
for library in $needed; do
  case $library in
    libm.so* | libpng*.so* | libstdc++.so* | libgcc_s.so*)
      echo "FAIL: $1 needs $library" >&2
      status=1
      ;;
  esac
done
exit "$status"
