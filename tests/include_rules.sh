#!/usr/bin/env bash
# The include rules of the README's layout section, checked over every `#include "..."` and
# `#include <...>` line of the program's folders. Prints each include that crosses a rule and
# fails when there is one. Usage: include_rules.sh SOURCE_DIR
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

# What each folder's files may include of the program's folders (a folder always its own; a
# folder names what lies below it too; a header names only itself).
demo="platform workers real display engine sound scenes"
declare -A may=(
  [platform]=""
  [workers]=""
  [real]=""
  [display]="platform workers real"
  [engine]="platform workers real display"
  [sound]="platform workers real"
  [scenes]="platform workers real display engine sound"
  [timeline]="$demo"
  [program]="$demo timeline host"
  [host/run]="platform workers host/run host/music host/output host/flash"
  [host/music]="platform workers host/music"
  [host/output]="platform workers host/output"
  [host/flash]="platform workers host/output host/flash"
  [host/terminal]="platform workers host/terminal"
  [host/sdl]="platform workers host/run host/music host/output host/flash host/sdl"
  [host/web]="platform workers host/run host/music host/output host/flash host/terminal/terminal.h host/web"
)
# Headers of the host's libraries and of the operating systems (POSIX, Windows), which the PC and
# the demo's code never see.
host_headers='SDL|libopenmpt/|png\.h|zlib\.h|emscripten|unistd\.h|poll\.h|termios\.h|fcntl\.h|sys/|spawn\.h|signal\.h|csignal|pthread\.h|dlfcn\.h|windows\.h|io\.h|winsock|shellapi\.h|shlobj\.h'
no_host_headers="platform workers real display engine sound scenes timeline"

folder_of() {  # the rule's folder of a file: host's subfolders by name
  case "$1" in
    host/*/*) echo "${1%/*}" ;;
    *) echo "${1%%/*}" ;;
  esac
}

bad=0
for rule in "${!may[@]}"; do [ -d "$rule" ] || { echo "no folder $rule"; bad=1; }; done
while IFS= read -r file; do
  from=$(folder_of "$file")
  [ -n "${may[$from]+set}" ] || continue
  allowed=" $from ${may[$from]} "
  while IFS=: read -r line text; do
    target=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$text")
    to=$(folder_of "$target")
    ok=0
    for a in $allowed; do  # a folder and what lies below it, or one header
      case "$to/" in "$a"/*) ok=1 ;; esac
      [ "$target" = "$a" ] && ok=1
    done
    [ "$ok" = 1 ] && continue
    echo "$file:$line: $from may not include $target"
    bad=1
  done < <(grep -nE '^\s*#\s*include\s+"' "$file" | sed -E 's/^([0-9]+):\s*#\s*include\s+/\1:#include /')
  case " $no_host_headers " in
    *" $from "*)
      while IFS= read -r hit; do
        echo "$file:${hit%%:*}: $from may not include the host's header ${hit#*:}"
        bad=1
      done < <(grep -nE "^\s*#\s*include\s+<($host_headers)" "$file" | sed -E 's/^([0-9]+):.*<([^>]+)>.*/\1:<\2>/')
      ;;
  esac
done < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##')
[ "$bad" = 0 ] && echo "include rules: every include keeps to them"
exit "$bad"
