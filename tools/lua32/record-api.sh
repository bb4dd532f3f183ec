#!/usr/bin/env bash
# Records the outputs of the C interface's and built-ins' fixtures (lua32/testdata/api/*.lua) from the
# reference interpreter, and the chunks of each compiler form the tests run besides the source:
# NAME.out (what the source printed), NAME.luc (default), NAME-d.luc, NAME-n.luc, NAME-dnO.luc. Each
# chunk must print what the source printed; a difference stops the recording.
#
#   tools/lua32/record-api.sh [LUA32_TOOLS]
#
# LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=${1:-$root/../shared/tools/lua32}
cd "$root/lua32/testdata/api"
for src in *.lua; do
  name=${src%.lua}
  "$tools/lua32f" "$src" >"$name.out" 2>/dev/null || true
  for form in "" "-d" "-n" "-dnO"; do
    case $form in
      "") flags=() ;;
      -d) flags=(-d) ;;
      -n) flags=(-n) ;;
      -dnO) flags=(-d -n -O) ;;
    esac
    "$tools/luac32f" "${flags[@]}" -o "$name$form.luc" "$src" >/dev/null
    if ! cmp -s "$name.out" <("$tools/lua32f" "$name$form.luc" 2>/dev/null || true); then
      echo "record-api: $name$form.luc prints otherwise than $src" >&2
      exit 1
    fi
  done
done
