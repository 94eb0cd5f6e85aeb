#!/usr/bin/env bash
# Drives orvane-cli's bash completion function as bash would, with COMP_WORDS and COMP_CWORD, and compares
# its replies with what each place on the command line should offer.
#   check_bash_completion.bash COMPLETION_SCRIPT ORVANE_CLI
set -uo pipefail
script=$1
cli=$2

source "$script"
complete -p orvane-cli >/dev/null || { echo "$script registers no completion for orvane-cli"; exit 1; }

# compopt works only while bash is completing; here it records what was asked for.
compopt() {
    local IFS=' '
    options+="$* "
}

# Files to offer for FILE, one with a space in its name.
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch 'my save.sav' other.sav

failures=0
# offers EXPECTED WORD...: completing the last WORD (the command word is the built program) offers exactly
# EXPECTED, the replies sorted and joined by '|'.
offers() {
    local expected=$1
    shift
    COMP_WORDS=("$cli" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    options=
    _orvane_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: orvane-cli $* <TAB>"
        echo "  expected: $expected"
        echo "  got:      $got"
        ((failures++))
    fi
}

# Every command that --help lists is offered.
commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | LC_ALL=C sort | paste -sd '|')
[[ -n $commands ]] || { echo "no commands in $cli --help"; exit 1; }
offered=$(COMP_WORDS=("$cli" ''); COMP_CWORD=1; _orvane_cli; printf '%s\n' "${COMPREPLY[@]}")
for command in ${commands//|/ }; do
    grep -qx "$command" <<<"$offered" || { echo "FAIL: command $command is not offered"; ((failures++)); }
done

offers 'show' sh
offers '--help|--version' --
offers 'add' --help a
offers '--help|--json' show --
offers '--help|--json' history x --
offers '--help' add --
offers 'my save.sav|other.sav' show ''
offers 'my save.sav' show my
offers 'my save.sav' show 'my\ s'
offers 'my save.sav' show '"my s'
offers 'my save.sav|other.sav' show --json ''
offers 'my save.sav|other.sav' set x ''
offers '' names ''
offers '' show x ''
offers '' undo x ''
offers 'my save.sav|other.sav' reapply ''
offers '' reapply x ''
offers 'reapply' help rea
offers 'set|show' help s
offers '' help show ''
offers '1|2' equip x ''
offers '2|20' delete x 2
offers 'Ore Bop|Ore Wap' add x Ore
offers 'Ore Bop' add x '"Ore B'
offers "Ore Bop" add x "'Ore B"
offers 'Ore Bop' add 'my\ save.sav' 'Ore\ B'
offers '(NOTHING)' equip x 1 '\(NOT'
offers 'Rugal|Rugal 1|Rugal 2|Rugal 3' equip x 2 Rugal
offers '' equip x 2 Nosuch

# Readline quotes a reply marked as a file name; without the mark "Ore Bop" would go in as two words.
offers 'Ore Bop' add x 'Ore\ B'
[[ $options == *'-o filenames'* ]] || { echo "FAIL: skill names are not marked for quoting"; ((failures++)); }

# All 256 names, from the program itself.
COMP_WORDS=("$cli" add x ''); COMP_CWORD=3; COMPREPLY=(); _orvane_cli
[[ ${#COMPREPLY[@]} -eq 256 ]] || { echo "FAIL: ${#COMPREPLY[@]} skill names offered, not 256"; ((failures++)); }

((failures == 0))
