#!/usr/bin/env bash
# The DSN import tool against a private unixODBC configuration that registers the driver of
# this build as ZELVARIN. No stack needed. Runs without a controlling terminal (questions are
# answered No) and on a pseudo-terminal for the answers Yes.
set -uo pipefail

driver=${ZELVARIN_DRIVER_PATH:?ZELVARIN_DRIVER_PATH must name the built driver}
kestrow=${KESTROW_PATH:-$(dirname "$driver")/../tools/import/kestrow}
[[ -f $driver ]] || { echo "driver $driver not found" >&2; exit 1; }
[[ -x $kestrow ]] || { echo "kestrow $kestrow not found" >&2; exit 1; }
kestrow=$(cd "$(dirname "$kestrow")" && pwd)/$(basename "$kestrow")

work=$(mktemp -d /tmp/zelvarin-kestrow-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cat >odbcinst.ini <<EOF
[ZELVARIN]
Description = ZELVARIN ODBC driver (kestrow test)
Driver = $driver
Setup = $driver
EOF
: >odbc.ini
: >user.ini

tool_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u ODBCSEARCH ODBCSYSINI="$work" ODBCINI="$work/user.ini" HOME="$work")
if [[ -n ${ZELVARIN_ASAN_RUNTIME:-} ]] && ldd "$driver" | grep libasan >/dev/null; then
    tool_env+=(LD_PRELOAD="$ZELVARIN_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0)
fi

failures=0
passes=0
check() {  # check NAME CONDITION-RESULT
    if [[ $2 == 0 ]]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $1"
    fi
}
expect_eq() {  # expect_eq NAME ACTUAL EXPECTED
    if [[ $2 == "$3" ]]; then check "$1" 0; else
        check "$1" 1
        printf '  expected: %q\n  actual:   %q\n' "$3" "$2"
    fi
}

# run ARGS...: the tool with no controlling terminal; standard output in $out (a trailing
# newline kept by a sentinel), exit status in $rc
run() {
    out=$(setsid --wait "${tool_env[@]}" timeout 60 "$kestrow" "$@" </dev/null 2>"$work/stderr"; echo "rc=$?")
    rc=${out##*rc=}
    out=${out%rc=*}
    if [[ -s $work/stderr ]]; then
        check "no diagnostics on standard error ($*)" 1
        cat "$work/stderr"
    fi
}

# run_tty ANSWERS ARGS...: the tool on a pseudo-terminal, each "[y/N] " prompt answered with the
# next of the space-separated ANSWERS; everything shown in $out, exit status in $rc
cat >pty_run.py <<'EOF'
import os, pty, sys
answers = sys.argv[1].split()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
seen = b""
asked = 0
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    while seen.count(b"[y/N] ") > asked:
        os.write(fd, ((answers[asked] if asked < len(answers) else "n") + "\n").encode())
        asked += 1
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
EOF
run_tty() {
    local answers=$1
    shift
    out=$(timeout 60 /usr/bin/python3 pty_run.py "$answers" "${tool_env[@]}" "$kestrow" "$@")
    rc=$?
}

usage=$'Import file DSN to user DSN.\n\nUSAGE:\n\nkestrow.exe file.dsn|odbc [file.dsn|odbc ..]\n\nOR from explorer:\n\ndouble click file.odbc.\nOr, drag & drop file.dsn on kestrow.\n'

run
expect_eq "usage text" "$out" "$usage"
[[ $out != *$'\r'* ]]
check "report lines end with a line feed alone" $?
expect_eq "usage exit code" "$rc" 0

run -fus
expect_eq "options only: no report" "$out" ""
expect_eq "options only: exit code" "$rc" 0

printf '[ODBC]\nSERVER=http://h/s.php\n' >x.txt
run missing.dsn x.txt
expect_eq "missing and unsupported" "$out" $'ERROR: file missing.dsn not found!!\n\nERROR x.txt: only .odbc and .dsn files are supported!!\n'
expect_eq "missing and unsupported: exit code" "$rc" 1
printf '[ODBC]\nSERVER=http://h/s.php\n' >.dsn
run .dsn
expect_eq "file named only by its extension" "$out" $'ERROR .dsn: the file name gives no data source name!!\n'
expect_eq "file named only by its extension: exit code" "$rc" 1
run -s missing.dsn
expect_eq "silent failure: no report" "$out" ""
expect_eq "silent failure: exit code" "$rc" 1

# An existing user data source and nobody to say Yes: skipped, untouched.
printf '[old]\nDriver=ZELVARIN\nSERVER=http://old/s.php\n' >user.ini
printf '\xEF\xBB\xBF[ODBC]\r\nSERVER=http://new/s.php\r\n' >old.odbc
before=$(cat user.ini)
run old.odbc
expect_eq "existing, no terminal: skipped" "$out" $'DSN old exists. Skipped old.odbc: \n'
expect_eq "existing, no terminal: exit code" "$rc" 0
expect_eq "existing, no terminal: untouched" "$(cat user.ini)" "$before"

# The same on a terminal, answered No.
run_tty "n" old.odbc
[[ $out == *"User DSN old exists already? Continue? [y/N] "* ]]
check "existing, terminal: question shown" $?
[[ $out == *"DSN old exists. Skipped old.odbc: "* ]]
check "existing, terminal No: skipped" $?
expect_eq "existing, terminal No: untouched" "$(cat user.ini)" "$before"

# Creation goes through the driver's ConfigDSN; a file without SERVER tells whether the
# driver's setup is there yet.
printf '[ODBC]\nUSER=me\n' >noserver.dsn
run -fu noserver.dsn
expect_eq "refusal: exit code" "$rc" 1
if [[ $out == $'ERROR adding DSN noserver from noserver.dsn: SERVER keyword/value missing.\n' ]]; then
    check "refusal text" 0

    printf '[ODBC]\r\nSERVER=http://h/sales.php\r\nDATABASE=shop\r\n' >sales.DSN
    run sales.DSN  # the administrator question (if any) goes unanswered: user road
    expect_eq "user data source" "$out" $'User DSN "sales" created from "sales.DSN".\n'
    expect_eq "user data source: exit code" "$rc" 0
    grep -q '^\[sales\]' user.ini && grep -q '^SERVER *= *http://h/sales.php' user.ini
    check "user data source written" $?

    # On a terminal: replace it (Yes), then No to a system data source when asked.
    printf '[ODBC]\nSERVER=http://h/v2.php\n' >sales.odbc
    run_tty "y n" sales.odbc
    [[ $out == *'User DSN "sales" created from "sales.odbc".'* ]]
    check "replaced after Yes" $?
    grep -q '^SERVER *= *http://h/v2.php' user.ini
    check "replaced settings written" $?

    # A replacement the driver refuses leaves the data source it was to replace.
    before=$(cat user.ini)
    printf '[ODBC]\nUSER=me\n' >sales.dsn
    run -fu sales.dsn
    expect_eq "refused replacement: report" "$out" $'ERROR adding DSN sales from sales.dsn: SERVER keyword/value missing.\n'
    expect_eq "refused replacement: old one kept" "$(cat user.ini)" "$before"

    # A name the profile cannot hold is refused, and the report says why.
    printf '[ODBC]\nSERVER=http://h/x.php\n' >'bad]name.dsn'
    run -fu 'bad]name.dsn'
    expect_eq "invalid name: exit code" "$rc" 1
    [[ $out == 'ERROR adding DSN bad]name from bad]name.dsn: Invalid data source name: '* ]]
    check "invalid name: reason reported" $?
    expect_eq "invalid name: nothing written" "$(cat user.ini)" "$before"

    # A 3 GB sparse file is refused at once, unread, and nothing is touched.
    before=$(cat user.ini)
    truncate -s 3G big.dsn
    run -fu big.dsn
    expect_eq "sparse file: report" "$out" $'ERROR big.dsn: the file is 3221225472 bytes long, more than a file DSN can be (at most 1048576)!!\n'
    expect_eq "sparse file: exit code" "$rc" 1
    expect_eq "sparse file: nothing written" "$(cat user.ini)" "$before"
    rm -f big.dsn

    # Three imports at once, 15 files each: every section is written whole, password included.
    mkdir -p many
    pids=()
    for w in 1 2 3; do
        files=()
        for n in $(seq 1 15); do
            printf '[ODBC]\nSERVER=http://h/w%sn%s.php\nUSER=u\nPASSWORD=pw%s-%s\n' "$w" "$n" "$w" "$n" >"many/w${w}n${n}.dsn"
            files+=("many/w${w}n${n}.dsn")
        done
        setsid --wait "${tool_env[@]}" timeout 120 "$kestrow" -fu "${files[@]}" </dev/null >"many/out$w" 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; check "import at once: exit code" $?; done
    complete=0
    for w in 1 2 3; do
        for n in $(seq 1 15); do
            section=$(awk -v s="[w${w}n${n}]" '$0 == s {on = 1; next} /^\[/ {on = 0} on' user.ini)
            if [[ $(grep -c '=' <<<"$section") == 23 ]] && grep -q '^PASSWORD *= *zvp1:' <<<"$section"; then
                complete=$((complete + 1))
            fi
        done
    done
    expect_eq "imports at once: complete sections" "$complete" 45

    if [[ $(id -u) == 0 ]]; then
        run -f sales.odbc  # elevated administrator: system data source, no question
        expect_eq "system data source" "$out" $'System DSN "sales" created from "sales.odbc".\n'
        expect_eq "system data source: exit code" "$rc" 0
        grep -q '^\[sales\]' odbc.ini
        check "system data source written" $?
        grep -q '^\[sales\]' user.ini
        check "forced replacement removed the user one" $((! $?))
    fi
else
    echo "NOTE: the driver's ConfigDSN does not create data sources yet; creation checks left out"
    echo "      (report was: $out)"
    # Yes on a terminal still leads to the replacement attempt instead of the skip.
    run_tty "y n" old.odbc
    [[ $out == *"ERROR adding DSN old from old.odbc: "* ]]
    check "existing, terminal Yes: replacement attempted" $?
fi

echo "$passes passed, $failures failed"
[[ $failures == 0 ]]
