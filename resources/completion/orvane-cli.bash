# bash completion for orvane-cli.
# The commands are listed here; the skill names come from the program itself ("orvane-cli names"), so they
# are always those of the program being run.

# The word being completed with its quoting taken off: "Ore B, 'Ore B and Ore\ B all become Ore B. Readline
# puts the quoting back on the chosen name, since the replies are marked as file names.
_orvane_cli_dequote() {
    local word=$1
    case $word in
        \"*) word=${word#\"} ;;
        \'*) word=${word#\'} ;;
        *)
            local plain= i
            for ((i = 0; i < ${#word}; i++)); do
                if [[ ${word:i:1} == \\ ]]; then
                    ((i++))
                fi
                plain+=${word:i:1}
            done
            word=$plain
            ;;
    esac
    printf '%s' "$word"
}

_orvane_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    # The command and how many of its operands come before the word being completed; options are not
    # operands.
    local command= operands=0 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) ;;
            *) if [[ -z $command ]]; then command=${COMP_WORDS[i]}; else ((operands++)); fi ;;
        esac
    done

    local IFS=$'\n'
    local commands=$'names\nshow\nadd\ndelete\nequip\nset\nhistory\nundo\nreapply\nhelp'
    if [[ $cur == -* ]]; then
        case $command in
            '') COMPREPLY=($(compgen -W $'--help\n--version' -- "$cur")) ;;
            show | history) COMPREPLY=($(compgen -W $'--json\n--help' -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W '--help' -- "$cur")) ;;
        esac
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    # What the operand at this place is: FILE, SKILL, SLOT, ROW, JSON-FILE, or nothing to offer.
    local what=
    case $command:$operands in
        names:* | help:[1-9]*) ;;
        help:0) what=command ;;
        *:0) what=file ;;
        add:1 | equip:2) what=skill ;;
        equip:1) what=slot ;;
        delete:1) what=row ;;
        set:1) what=file ;;
    esac

    local word
    word=$(_orvane_cli_dequote "$cur")
    case $what in
        file)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$word"))
            ;;
        skill)
            compopt -o filenames 2>/dev/null
            local name
            while IFS=$'\t' read -r _ name; do
                [[ $name == "$word"* ]] && COMPREPLY+=("$name")
            done < <("${COMP_WORDS[0]}" names 2>/dev/null)
            ;;
        command) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        slot) COMPREPLY=($(compgen -W $'1\n2' -- "$cur")) ;;
        row) COMPREPLY=($(compgen -W "$(seq 1 20)" -- "$cur")) ;;
    esac
}
complete -F _orvane_cli orvane-cli
