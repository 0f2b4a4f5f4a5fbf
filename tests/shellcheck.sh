#!/usr/bin/env bash
# Every shell script of the source tree through shellcheck, at its default
# severity: a script is a file named *.sh or *.bash, or one whose first line
# starts sh or bash. zsh scripts are left out; shellcheck does not read zsh.
#   tests/shellcheck.sh SOURCE_DIR
# Exits 77 (skipped) where shellcheck is missing.
set -euo pipefail
root=$1
command -v shellcheck >/dev/null || { echo "shellcheck.sh: shellcheck is missing; skipped" >&2; exit 77; }
cd "$root"

# What git tracks or would track, so that neither build trees nor a new
# script not yet added escape; a tree without git is searched as it is.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)
else
    mapfile -d '' files < <(find . \( -path ./build -o -path ./.git -o -path ./.cache \) -prune -o -type f -printf '%P\0')
fi

scripts=()
for file in "${files[@]}"; do
    [[ -f $file ]] || continue  # deleted, not yet committed
    case $file in
    *.sh | *.bash) scripts+=("$file"); continue ;;
    *.zsh) continue ;;
    esac
    IFS= read -r first <"$file" 2>/dev/null || true
    [[ $first =~ ^#!(/usr)?/bin/(env\ +)?(ba)?sh([[:space:]]|$) ]] && scripts+=("$file")
done
((${#scripts[@]} > 0)) || { echo "shellcheck.sh: no shell script found under $root" >&2; exit 1; }

# A script without a shebang (a completion) takes its dialect from its
# ending.
shellcheck --external-sources "${scripts[@]}"
echo "shellcheck.sh: ${#scripts[@]} scripts clean"
