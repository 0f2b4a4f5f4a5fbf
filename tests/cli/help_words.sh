#!/bin/sh
# The words that zarvelo-cli's help lists, one a line, for the tests that
# hold the completions and the man page to what the program takes:
#   help_words.sh CLI commands            the commands
#   help_words.sh CLI options [COMMAND]   the options of the program or of COMMAND
set -eu
cli=$1 what=$2
shift 2
case $what in
commands) "$cli" --help | sed -n '/^Befehle:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' ;;
options) "$cli" "$@" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr , '\n' ;;
*) echo "usage: help_words.sh CLI commands | options [COMMAND]" >&2; exit 2 ;;
esac
