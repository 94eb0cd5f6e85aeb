# What cmake/wine-run (the machine's 64-bit Wine) and scripts/win32-runner (a 32-bit Wine in an i386 chroot)
# do alike: make a Wine prefix for the tests once, and run a program in it, again if Wine failed to start it.
# Sourced, not run. The script that sources it sets `wine_name` (its name, for messages) and defines
#   wine_do wine|wineserver [ARGUMENTS...]
# which runs that program of its Wine on the prefix, with the environment it chose.

# Makes PREFIX, once, under a lock, so that test programs started together wait for the first to make it.
# NULL_GRAPHICS (true or false) chooses Wine's null graphics driver, so that dialogs work without a display.
# Wine's background processes (wineserver, services) outlive the program and would keep a pipe open, so Wine
# writes into files; the lock's descriptor is closed for the same reason, as a lingering wineserver would
# otherwise hold the lock. Exits on failure, with Wine's words.
wine_make_prefix() {
    local prefix=$1 null_graphics=$2
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/.ready" ]; then
        rm -rf "$prefix"
        local log=$prefix.log status
        # A program that crashes ends at once with its exception's code: Wine's message says where, and no
        # debugger is started (winedbg would wait for ever with no display, and the test with it). The name
        # given is no program, so Wine cannot start it and goes on to end the process.
        {
            wine_do wine wineboot --init &&
                if $null_graphics; then
                    wine_do wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
                fi &&
                wine_do wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
                    /v Debugger /d no-debugger /f
        } >"$log" 2>&1 </dev/null 9>&-
        status=$?
        # The graphics driver is chosen when the server starts, so the server is ended.
        wine_do wineserver -k >/dev/null 2>&1 </dev/null 9>&-
        wine_do wineserver -w >/dev/null 2>&1 </dev/null 9>&-
        if [ $status -ne 0 ]; then
            echo "$wine_name: could not make the Wine prefix $prefix:" >&2
            cat "$log" >&2
            exit 1
        fi
        touch "$prefix/.ready"
    fi
    flock -u 9
    exec 9>&-
}

# Runs PROGRAM with its ARGUMENTS in PREFIX, passes its output on once it has ended, and exits with its status.
#   wine_run_program PREFIX PROGRAM [ARGUMENTS...]
wine_run_program() {
    local prefix=$1
    shift
    # Wine's server leaves 3 seconds after its last program, and a program that connects while it is
    # leaving dies with "Connection reset by peer" before it runs; starting the server and its services
    # again also takes a while (seconds of emulation for the 32-bit Wine). Tests follow one another closely,
    # so the server stays a minute after its last program instead. When one already serves the prefix, this
    # one leaves at once.
    wine_do wineserver -p60 >/dev/null 2>&1 </dev/null

    wine_out=$(mktemp)
    wine_err=$(mktemp)
    trap 'rm -f "$wine_out" "$wine_err"' EXIT
    local status
    wine_do wine "$@" >"$wine_out" 2>"$wine_err" </dev/null
    status=$?
    # Now and then Wine fails to start a program and ends with an error status, printing nothing. Every
    # program run here prints something whenever it runs (a test program its tests, a crash Wine's message),
    # so a failure without a word is Wine's, and the program is run once more. Each such run is noted beside
    # the prefix, where scripts/test shows it.
    if [ $status -ne 0 ] && [ ! -s "$wine_out" ] && [ ! -s "$wine_err" ]; then
        echo "$(date -u +%FT%TZ) status $status, run again: $*" >>"$prefix.silent-failures"
        echo "$wine_name: the program ended with status $status before printing anything; running it again" >&2
        wine_do wine "$@" >"$wine_out" 2>"$wine_err" </dev/null
        status=$?
    fi
    cat "$wine_out"
    cat "$wine_err" >&2
    exit $status
}
