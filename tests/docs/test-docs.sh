#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The generated manual pages and completion against the command's --help:
# every subcommand has a page, every option --help shows is in its page and
# completes, pages format without warnings, values complete sensibly.
# Usage: test-docs.sh JPM MAN_DIR COMPLETION
set -uo pipefail

jpm=$1
man_dir=$2
completion=$3
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The words bash would offer after the given command line (last word partial).
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _jpm
    printf '%s\n' "${COMPREPLY[@]}"
}

# shellcheck source=/dev/null
source "$completion" || fail "the completion script does not load"

options_in_help() { "$jpm" "$@" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u; }

"$jpm" --help | grep -q generate && fail "the generation switches show in --help"
subcommands=$("$jpm" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$subcommands" ] || fail "no subcommands in jpm --help"
offered=$(complete_words jpm "")

for page in jpm $subcommands; do
    if [ "$page" = jpm ]; then
        file=$man_dir/jpm.1
        args=()
    else
        file=$man_dir/jpm-$page.1
        args=("$page")
        grep -qx "$page" <<<"$offered" || fail "completion does not offer $page"
    fi
    if [ ! -s "$file" ]; then
        fail "no manual page $file"
        continue
    fi
    warnings=$(groff -man -Tascii -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "$file: $warnings"
    text=$(groff -man -Tascii -P-cbou "$file" 2>/dev/null)
    # EXAMPLES and EXIT STATUS carry what the end of --help says, and nothing else.
    help_text=$("$jpm" "${args[@]}" --help)
    for section in "EXIT STATUS" "EXAMPLES"; do
        grep -qx "$section" <<<"$text" || fail "$file has no $section section"
    done
    examples=$(sed -n '/^Examples:$/,/^$/p' <<<"$help_text" | grep -E '^  [^ ]' | sed 's/^  //')
    [ -n "$examples" ] || fail "jpm ${args[*]} --help shows no examples"
    while IFS= read -r example; do
        [ -z "$example" ] && continue
        section_text=$(sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' <<<"$text")
        grep -qF -- "$example" <<<"$section_text" || fail "$file: EXAMPLES lacks '$example'"
    done <<<"$examples"
    codes=$(sed -n '/^Exit status:$/,$p' <<<"$help_text" | grep -oE '^  [0-9]+' | tr -d ' ' | tr '\n' ' ')
    [ "$codes" = "0 1 2 3 " ] || fail "jpm ${args[*]} --help lists exit codes '$codes'"
    status_codes=$(sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' <<<"$text" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | tr '\n' ' ')
    [ "$status_codes" = "$codes" ] || fail "$file: EXIT STATUS lists '$status_codes', --help '$codes'"
    for option in $(options_in_help "${args[@]}"); do
        grep -qF -- "$option" <<<"$text" || fail "$file does not describe $option"
        [ "$page" = jpm ] && continue
        grep -qx -- "$option" <<<"$(complete_words jpm "$page" "$option")" ||
            fail "completion of 'jpm $page $option' does not offer it"
    done
done

# Values: the checked words, nothing for numbers and ranges, files for outputs.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/out-file.png"
[ "$(complete_words jpm render --format "" | LC_ALL=C sort | tr '\n' ' ')" = "jpeg jpg png pnm tif tiff " ] ||
    fail "render --format does not complete to the formats"
[ -z "$(complete_words jpm render --threads "")" ] || fail "render --threads offers words"
[ -z "$(complete_words jpm render --pages "")" ] || fail "render --pages offers words"
[ "$(complete_words jpm render -o "$scratch/out-")" = "$scratch/out-file.png" ] ||
    fail "render -o does not complete file names"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "docs: all checks passed"
