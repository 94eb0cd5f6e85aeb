# fish completion for orvane-cli. The commands are listed here; the skill names come from the program itself
# ("orvane-cli names"), so they are always those of the program being run.

# The command and its operands typed so far, options left out; the first is the command.
function __orvane_cli_operands
    string match -v -- '-*' (commandline -opc)[2..-1]
end

# True when the word being completed is operand number $argv[2] (from 1) of command $argv[1].
function __orvane_cli_at -a command position
    set -l operands (__orvane_cli_operands)
    test "$operands[1]" = $command; and test (count $operands) -eq $position
end

function __orvane_cli_skills
    set -l program (commandline -opc)[1]
    command -q -- $program; or return
    $program names 2>/dev/null | string replace -r '^[^\t]*\t' ''
end

set -l commands names show add delete equip set history undo reapply help
complete -c orvane-cli -f
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c orvane-cli -s h -l help -d 'Show help'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a names -d 'List all 256 skills'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'Show the equipped and owned skills'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a add -d 'Add a skill as the last owned skill'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a delete -d 'Delete an owned row'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a equip -d 'Put a skill in an equipped slot'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a set -d 'Write the skills from a JSON object'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a history -d 'List the recorded saves'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a undo -d 'Undo recorded saves'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a reapply -d 'Write the latest recorded save again'
complete -c orvane-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the usage of orvane-cli or of a command'
complete -c orvane-cli -n '__fish_seen_subcommand_from show history' -l json -d 'Print JSON'

for command in show add delete equip set history undo reapply
    complete -c orvane-cli -n "__orvane_cli_at $command 1" -F
end
complete -c orvane-cli -n '__orvane_cli_at set 2' -F
complete -c orvane-cli -n '__orvane_cli_at help 1' -a "$commands"
complete -c orvane-cli -n '__orvane_cli_at delete 2' -a '(seq 1 20)'
complete -c orvane-cli -n '__orvane_cli_at equip 2' -a '1 2'
complete -c orvane-cli -n '__orvane_cli_at add 2; or __orvane_cli_at equip 3' -a '(__orvane_cli_skills)'
