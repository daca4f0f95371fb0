#!/usr/bin/env bash
# Formats our C++ sources (.h, .cpp) with the committed .clang-format. With --check it changes
# nothing and fails, naming each file that differs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=false
case "${1:-}" in
    "") ;;
    --check) check=true ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

# Our sources: the files git tracks or would track, so build folders and generated code (which
# .gitignore names) stay out. Outside a git checkout, every source but the build folders.
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' f; do
        [ -f "$f" ] && files+=("$f")
    done < <(git ls-files -z --cached --others --exclude-standard -- '*.h' '*.cpp')
else
    while IFS= read -r -d '' f; do
        files+=("${f#./}")
    done < <(find . \( -path './build*' -o -path './demo' -o -path './.*' \) -prune -o \
                  -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
fi

if ! $check; then
    clang-format -i "${files[@]}"
    echo "formatted ${#files[@]} files"
    exit 0
fi

# One pass over every file; each file that differs is named once.
status=0
output="$(clang-format --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1)" || status=$?
if [ $status -ne 0 ]; then
    differing="$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<< "$output" | sort -u)"
    if [ -z "$differing" ]; then
        echo "$output" >&2
        exit 1
    fi
    echo "these files differ from .clang-format ($(clang-format --version | sed 's/.*version //')):" >&2
    sed 's/^/  /' <<< "$differing" >&2
    echo "run scripts/format.sh to format them" >&2
    exit 1
fi
echo "${#files[@]} files match .clang-format"
