#!/usr/bin/env bash
# The manual page and bash completion as a person meets them: `man` renders
# the page without a warning and it names every command and option that
# `kelp --help` names (and no other); bash, interactive on a terminal, with
# the completion file sourced, completes what is typed with TAB.
#   tests/host/kelp_manual_test.sh BIN_DIR MANUAL_PAGE COMPLETION_FILE
set -euo pipefail
bin=$(realpath "${1:?usage: kelp_manual_test.sh BIN_DIR MANUAL_PAGE COMPLETION_FILE}")
page=$(realpath "${2:?}")
completion=$(realpath "${3:?}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in man script; do
  command -v "$program" >/dev/null || { echo "FAIL: $program is missing (tools/setup-deps.sh)" >&2; exit 1; }
done

# ---- the page
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man could not render the page"
[ -z "$warnings" ] || fail "man warns: $warnings"
# Wide enough that no option name is hyphenated across lines.
rendered=$(MANWIDTH=400 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "FILES AND FOLDERS" "EXIT STATUS" EXAMPLES; do
  grep -qx "$heading" <<<"$rendered" || fail "the page has no $heading section"
done
help=$("$bin/kelp" --help)
# Option spellings; --help and --version are commands (COMMANDS, SYNOPSIS).
names_in() {
  grep -oE -- '(^|[][ (,|])--?[a-z][a-z-]*' <<<"$1" | sed 's/^[][ (,|]//' | grep -vxE -- '--help|--version|-h' | sort -u
}
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$rendered"; }
help_options=$(names_in "$help")
page_options=$(names_in "$(section OPTIONS)")
[ "$help_options" = "$page_options" ] ||
  fail "options of --help and of the page differ: $(diff <(echo "$help_options") <(echo "$page_options") | grep '^[<>]' | tr '\n' ' ')"
help_commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z-]+' | tr -d ' ' | sort -u)
page_commands=$(section COMMANDS | grep -oE '^       [a-z-]+' | tr -d ' ' | sort -u)
[ -n "$help_commands" ] && [ "$help_commands" = "$page_commands" ] ||
  fail "commands of --help ($(echo $help_commands)) and of the page ($(echo $page_commands)) differ"
exit_line=$(grep '^Exit status:' <<<"$help") || fail "--help gives no exit status"
for status in $(section "EXIT STATUS" | grep -oE '^       [0-9]+' | tr -d ' '); do
  grep -q " $status " <<<"$exit_line" || fail "exit status $status of the page is not in --help"
done

# ---- completion: typed into an interactive bash on a terminal. Each case
# is typed, TAB pressed, then the line is made to append what TAB made to a
# file (Ctrl-A to its start, Ctrl-E to its end).
cd "$work"
touch IMG0001.PCD 1024.pcd
typed=(
  "kelp con"                    "kelp convert"
  "kelp --quiet con"            "kelp --quiet convert"
  "kelp help sh"                "kelp help sheet"
  "kelp convert --form"         "kelp convert --format"
  "kelp convert --compression be" "kelp convert --compression best"
  "kelp convert --depth=3"      "kelp convert --depth=32"
  "kelp convert --level 5 --sub" "kelp convert --level 5 --subsampling"
  "kelp sheet --col"            "kelp sheet --columns"
  "kelp info --js"              "kelp info --json"
  "kelp convert --js"           "kelp convert --js"
  "kelp convert IMG0"           "kelp convert IMG0001.PCD"
  "kelp convert -o IMG0"        "kelp convert -o IMG0001.PCD"
  "kelp convert --size 10"      "kelp convert --size 10"
)
input="source '$completion'"$'\n'
expected=""
for ((i = 0; i < ${#typed[@]}; i += 2)); do
  input+="${typed[i]}"$'\t'$'\001'"echo "$'\005'" >>results"$'\n'
  expected+="${typed[i+1]}"$'\n'
done
input+="exit"$'\n'
printf '%s' "$input" | env -i PATH="$PATH" HOME="$work" TERM=dumb INPUTRC=/dev/null PS1='$ ' \
  script -qec "bash --norc --noprofile -i" /dev/null >session.txt 2>&1 || true
if [ "$(cat results 2>/dev/null)"$'\n' != "$expected" ]; then
  fail "completion: $(diff <(printf '%s' "$expected") results 2>&1 | grep '^[<>]' | tr '\n' ' ')"
fi

[ "$failures" -eq 0 ] || exit 1
echo "manual page and completion: passed"
