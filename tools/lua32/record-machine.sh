#!/usr/bin/env bash
# Records the outputs of the machine's fixtures (lua32/testdata/chunks/*.lua) from the reference
# interpreter, with the chunks of each compiler form the tests run besides the source: NAME.out (what
# the source printed), NAME.luc (default), NAME-d.luc, NAME-n.luc, NAME-dnO.luc. A chunk that prints
# otherwise than the source (the stack's depths with debug information) gets its own
# NAME-FORM.out. Each run must end without an error.
#
#   tools/lua32/record-machine.sh [LUA32_TOOLS]
#
# LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${1:-$root/../shared/tools/lua32}
cd "$root/lua32/testdata/chunks"
for src in *.lua; do
  name=${src%.lua}
  rm -f "$name".out "$name"-*.out
  if ! "$tools/lua32f" "$src" >"$name.out"; then
    echo "record-machine: $src ends in an error" >&2
    exit 1
  fi
  for form in "" "-d" "-n" "-dnO"; do
    case $form in
      "") flags=() ;;
      -d) flags=(-d) ;;
      -n) flags=(-n) ;;
      -dnO) flags=(-d -n -O) ;;
    esac
    "$tools/luac32f" "${flags[@]}" -o "$name$form.luc" "$src" >/dev/null 2>&1
    "$tools/lua32f" "$name$form.luc" >"$name$form.tmp"
    if cmp -s "$name.out" "$name$form.tmp"; then
      rm "$name$form.tmp"
    else
      mv "$name$form.tmp" "$name${form:--default}.out"
    fi
  done
done
