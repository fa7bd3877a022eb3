#!/usr/bin/env bash
# kavflash against kavsim on a real pseudo-terminal, end to end.
# Usage: kavflash_e2e.sh BIN_DIR CASE
set -euo pipefail
bin=$1
case_name=$2
source "$(dirname "$0")/../../../scripts/lib/harness.sh"
make_work

# start_sim IMAGE [kavsim options...]: serves a device that checks its flash against IMAGE.
start_sim() {
  local image=$1
  shift
  kavsim_start "$bin/kavsim" "$work/sim.out" --expect "$image" "$@" || fail "kavsim did not start"
  port=$kavsim_port
}

# stop_sim: ends kavsim and returns its verdict on the flash (0: matches).
stop_sim() { kavsim_stop "$kavsim_pid"; }

# flash EXPECTED_EXIT IMAGE [kavflash options...]
flash() {
  local expected=$1 image=$2
  shift 2
  local status=0
  timeout 120 "$bin/kavflash" flash --json "$@" --port "$port" "$image" >"$work/out.json" || status=$?
  [[ $status -eq $expected ]] || { cat "$work/out.json"; fail "exit $status, expected $expected"; }
}

result() { tail -n 1 "$work/out.json"; }

case "$case_name" in
  normal)
    "$bin/kavmkimage" --model 60 --length 16384 "$work/n.kav"
    start_sim "$work/n.kav"
    flash 0 "$work/n.kav"
    result | grep -q '"outcome":"success"' || fail "not a success: $(result)"
    result | grep -q '"version":"KAV60 V2.00"' || fail "no version: $(result)"
    stop_sim || fail "flash does not match the image"
    ;;
  high-speed)
    "$bin/kavmkimage" --model 60 --high-speed --length 70000 --base 0x20000 "$work/h.kav"
    start_sim "$work/h.kav"
    flash 0 "$work/h.kav"
    grep -q '"percent":100' "$work/out.json" || fail "no full progress"
    stop_sim || fail "flash does not match the image"
    ;;
  other-model)
    "$bin/kavmkimage" --model 60 --length 16384 "$work/o.kav"
    start_sim "$work/o.kav" --model 70
    flash 1 "$work/o.kav"
    result | grep -q 'ファームウェアとKAVの種類が異なります' || fail "wrong error: $(result)"
    stop_sim && fail "an image was written to a device of another model"
    ;;
  in-bootloader)
    "$bin/kavmkimage" --model 60 --length 16384 "$work/b.kav"
    start_sim "$work/b.kav" --start-in-bootloader
    flash 0 "$work/b.kav"
    stop_sim || fail "flash does not match the image"
    ;;
  cancel | cancel-hup | cancel-quit | cancel-term)
    # Ctrl-C, a closed terminal, Ctrl-\ and SIGTERM all act as the Cancel button.
    signal=INT
    [[ $case_name == cancel-* ]] && signal=${case_name#cancel-}
    "$bin/kavmkimage" --model 60 --length 262144 "$work/c.kav"
    start_sim "$work/c.kav" --pace
    "$bin/kavflash" flash --json --port "$port" "$work/c.kav" >"$work/out.json" &
    flash_pid=$!
    wait_for '"percent":2' "$work/out.json"
    kill -"${signal^^}" "$flash_pid"
    status=0
    wait "$flash_pid" || status=$?
    [[ $status -eq 2 ]] || { cat "$work/out.json"; fail "exit $status after SIG$signal, expected 2"; }
    result | grep -q '"outcome":"cancelled"' || fail "not cancelled: $(result)"
    grep -q 'COMポートを閉じています' "$work/out.json" || fail "the port was not closed"
    stop_sim && fail "a cancelled update left a matching flash"
    ;;
  continuous-cancel)
    # On a fixture one Ctrl-C cancels the unit and ends the session: no next unit is waited
    # for, the cancelled one is counted.
    "$bin/kavmkimage" --model 60 --length 262144 "$work/c.kav"
    start_sim "$work/c.kav" --pace --units 2
    "$bin/kavflash" flash --continuous --json --port "$port" "$work/c.kav" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    wait_for '"percent":2' "$work/out.json"
    kill -INT "$flash_pid"
    status=0
    wait_exit "$flash_pid" 30 "kavflash after one Ctrl-C" || status=$?
    [[ $status -eq 2 ]] || fail "exit $status after one Ctrl-C, expected 2: $(cat "$work/err")"
    grep -q 'Cancelling' "$work/err" || fail "no word of the cancel: $(cat "$work/err")"
    [[ $(grep -c '"outcome":"cancelled"' "$work/out.json") -eq 1 ]] || fail "$(cat "$work/out.json")"
    result | grep -qF '"event":"summary","succeeded":0,"failed":0,"cancelled":1' ||
      fail "summary: $(result)"
    [[ $(grep -c '"state":"removal"' "$work/out.json") -eq 0 ]] || fail "waited on: $(cat "$work/out.json")"
    stop_sim && fail "a cancelled update left a matching flash"
    ;;
  continuous-clean-end)
    # A fixture's session ended by Ctrl-C while it waits for the next unit leaves neither its
    # spool's lock nor the record file's side files behind.
    export XDG_DATA_HOME=$work/data
    "$bin/kavmkimage" --model 60 --length 16384 "$work/e.kav"
    start_sim "$work/e.kav" --units 2 --remove-after 800 --absent 2500
    "$bin/kavflash" flash --continuous --json --record "$work/units.sqlite" --port "$port" \
      "$work/e.kav" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    wait_lines 2 '"outcome":"success"' "$work/out.json" 120
    # Once the second has gone too, the fixture waits for a third.
    wait_lines 3 '"state":"waiting"' "$work/out.json"
    ls "$work/data/kavflash/spool/"*.lock >/dev/null 2>&1 || fail "no lock while the session runs"
    [[ -e $work/units.sqlite-wal ]] || fail "no side file while the session runs"
    kill -INT "$flash_pid"
    status=0
    wait_exit "$flash_pid" 30 "kavflash after one Ctrl-C" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status, expected 0: $(cat "$work/err")"
    ls "$work/data/kavflash/spool/"*.lock >/dev/null 2>&1 && fail "the spool's lock is left"
    [[ -e $work/units.sqlite-wal || -e $work/units.sqlite-shm ]] &&
      fail "the record file's side files are left: $(ls "$work")"
    "$bin/kavflash" records --from "$work/units.sqlite" --json >"$work/records.json" ||
      fail "records: $(cat "$work/records.json")"
    [[ $(grep -o '"outcome":"success"' "$work/records.json" | wc -l) -eq 2 ]] ||
      fail "not recorded: $(cat "$work/records.json")"
    stop_sim || fail "kavsim: $(cat "$work/sim.out")"
    ;;
  twice)
    # A second Ctrl-C ends at once, and the port is free and usable right after.
    # The second block's lost acknowledgement holds the first Ctrl-C's wind-down on the
    # line for a second, so that the second Ctrl-C surely comes before it ends by itself.
    "$bin/kavmkimage" --model 60 --length 4096 "$work/t.kav"
    start_sim "$work/t.kav" --pace --drop-ack 4
    "$bin/kavflash" flash --json --port "$port" "$work/t.kav" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    # Each Ctrl-C has to come within that second: the waits look without starting processes.
    wait_text '"percent":6' "$work/out.json"
    kill -INT "$flash_pid"
    wait_text 'Cancelling' "$work/err"
    kill -INT "$flash_pid"
    status=0
    wait "$flash_pid" || status=$?
    [[ $status -eq 2 ]] || fail "exit $status after two Ctrl-C, expected 2"
    grep -q 'Stopped at once' "$work/err" || fail "no word of the stop: $(cat "$work/err")"
    flash 0 "$work/t.kav"
    stop_sim || fail "the run after the stop did not program the unit"
    ;;
  sigpipe)
    # A reader that goes away early costs the unit nothing.
    "$bin/kavmkimage" --model 60 --length 65536 "$work/p.kav"
    start_sim "$work/p.kav"
    status=0
    timeout 120 "$bin/kavflash" flash --json --port "$port" "$work/p.kav" 2>"$work/err" \
      > >(head -n 1 >"$work/out.json") || status=$?
    [[ $status -eq 0 ]] || fail "exit $status after the reader left, expected 0: $(cat "$work/err")"
    stop_sim || fail "flash does not match the image"
    ;;
  full-pipe)
    # Output that nobody reads must not hold up programming.
    "$bin/kavmkimage" --model 60 --length 65536 "$work/f.kav"
    start_sim "$work/f.kav" --log "$work/sim.log"
    mkfifo "$work/fifo"
    exec 4<>"$work/fifo"
    timeout 1 cat /dev/zero >&4 || true
    timeout 120 "$bin/kavflash" flash --json --port "$port" "$work/f.kav" >"$work/fifo" 4>&- &
    flash_pid=$!
    wait_for '"event":"restart","text":"application"' "$work/sim.log"
    # The reader must not hold the shell's end open, or it never sees the end.
    tr -d '\0' <"$work/fifo" >"$work/out.json" 4>&- &
    reader_pid=$!
    exec 4>&-
    status=0
    wait "$flash_pid" || status=$?
    wait "$reader_pid"
    [[ $status -eq 0 ]] || fail "exit $status, expected 0"
    result | grep -q '"outcome":"success"' || fail "no result line: $(result)"
    stop_sim || fail "flash does not match the image"
    ;;
  disconnected)
    # The far end of the line vanishes mid-programming, as a pulled adapter does: the run
    # ends within a second with the stage's text and says why.
    "$bin/kavmkimage" --model 60 --length 65536 "$work/d.kav"
    start_sim "$work/d.kav" --pace
    timeout 120 "$bin/kavflash" flash --json --port "$port" "$work/d.kav" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    wait_for '"percent":[1-9]' "$work/out.json"
    kill -KILL "$kavsim_pid"
    gone=$(date +%s%N)
    wait "$kavsim_pid" 2>/dev/null || true
    status=0
    wait "$flash_pid" || status=$?
    elapsed_ms=$((($(date +%s%N) - gone) / 1000000))
    [[ $status -eq 1 ]] || fail "exit $status, expected 1"
    ((elapsed_ms < 1000)) || fail "the run went on for $elapsed_ms ms after the line vanished"
    result | grep -qF '"error":"ファームウェアの書き込みに失敗しました","reason":"the serial adapter was disconnected"' ||
      fail "result: $(result)"
    result | grep -qF '"missedAcks":{"erase":0,"restart":0,"setSpeed":0,"writeBuffer":0,"writeFlash":0}' ||
      fail "counted as line trouble: $(result)"
    grep -qF "kavflash: the serial adapter was disconnected" "$work/err" || fail "stderr: $(cat "$work/err")"
    ;;
  adapter-identity)
    # No adapter here has these: a run, a station and a fixture say so; the fixture waits.
    "$bin/kavmkimage" --model 60 --length 16384 "$work/i.kav"
    start_sim "$work/i.kav"
    expect_exit() {  # EXIT TEXT COMMAND...: the command ends with EXIT and TEXT on stderr
      local expected=$1 text=$2 status=0
      shift 2
      timeout 30 "$@" >"$work/out" 2>"$work/err" || status=$?
      [[ $status -eq $expected ]] || fail "$*: exit $status, expected $expected: $(cat "$work/err")"
      grep -qF "$text" "$work/err" || fail "$*: $(cat "$work/err")"
    }
    expect_exit 64 "kavflash: no USB serial adapter with serial number NO-SUCH is plugged in; the serial ports of this machine:" \
      "$bin/kavflash" flash --port serial=NO-SUCH "$work/i.kav"
    expect_exit 64 "kavflash: serial= needs the adapter's serial number after it" \
      "$bin/kavflash" flash --port serial= "$work/i.kav"
    expect_exit 64 "kavflash: port location=9-9: no USB serial adapter is plugged in at location 9-9" \
      "$bin/kavflash" flash --port "$port" --port location=9-9 "$work/i.kav"
    "$bin/kavflash" flash --continuous --json --port serial=NO-SUCH "$work/i.kav" >"$work/out.json" &
    flash_pid=$!
    wait_for '"state":"problem","text":"COMポートが開けません (no USB serial adapter with serial number NO-SUCH is plugged in)"' "$work/out.json"
    kill -INT "$flash_pid"
    status=0
    wait "$flash_pid" || status=$?
    [[ $status -eq 2 ]] || fail "stopped with no unit updated: exit $status, expected 2"
    grep -qF '"event":"summary","succeeded":0,"failed":0,"cancelled":0' "$work/out.json" || fail "$(cat "$work/out.json")"
    stop_sim && fail "nothing was to be written"
    ;;
  version)
    expected=$(sed -n 's/^project(kav VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../../CMakeLists.txt")
    [[ -n $expected ]] || fail "no version in CMakeLists.txt"
    for program in kavflash kavsim; do
      shown=$("$bin/$program" --version)
      [[ $shown == "$program $expected" ]] || fail "$program --version says '$shown'"
    done
    ;;
  busy)
    # A port that another program holds is refused at once, and the holder is named.
    "$bin/kavmkimage" --model 60 --length 16384 "$work/u.kav"
    start_sim "$work/u.kav"
    sleep 60 <"$port" &
    holder=$!
    flash 1 "$work/u.kav" 2>"$work/err"
    kill "$holder"
    result | grep -q "\"error\":\"COMポートが開けません\",\"reason\":\"in use by PID $holder (sleep)\"" ||
      fail "holder not named: $(result)"
    grep -q "cannot open $port: in use by PID $holder (sleep)" "$work/err" ||
      fail "no reason on stderr: $(cat "$work/err")"
    stop_sim && fail "a refused port was written to"
    ;;
  repeat)
    # A failed first unit must not be hidden by a good second one.
    "$bin/kavmkimage" --model 60 --length 16384 "$work/r.kav"
    mkfifo "$work/answers"
    start_sim "$work/r.kav" --model 70 --link "$work/port"
    timeout 120 "$bin/kavflash" flash --json --repeat --port "$work/port" "$work/r.kav" \
      <"$work/answers" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    exec 3>"$work/answers"
    wait_for '"outcome":"failed"' "$work/out.json"
    stop_sim && fail "an image was written to a device of another model"
    start_sim "$work/r.kav" --link "$work/port"
    echo >&3
    wait_for '"outcome":"success"' "$work/out.json"
    echo q >&3
    exec 3>&-
    status=0
    wait "$flash_pid" || status=$?
    [[ $status -eq 1 ]] || { cat "$work/out.json"; fail "exit $status after a failed unit, expected 1"; }
    result | grep -q '"event":"summary","succeeded":1,"failed":1,"cancelled":0' ||
      fail "no closing count: $(result)"
    stop_sim || fail "flash of the second unit does not match the image"
    ;;
  swap-*)
    # A fixture whose units are taken away and the next put on at the times in the case's
    # name (ms after the update, ms away): every unit is seen as a new one and updated once.
    IFS=- read -r _ removal absence <<<"$case_name"
    "$bin/kavmkimage" --model 60 --length 16384 "$work/s.kav"
    start_sim "$work/s.kav" --units 3 --remove-after "$removal" --absent "$absence"
    "$bin/kavflash" flash --continuous --json --port "$port" "$work/s.kav" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    wait_lines 3 '"outcome":"success"' "$work/out.json" 120
    # Once the third has gone too, the fixture waits for a fourth.
    wait_lines 4 '"state":"waiting"' "$work/out.json"
    kill -INT "$flash_pid"
    status=0
    wait "$flash_pid" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status, expected 0: $(cat "$work/err")"
    [[ $(grep -c '"outcome":"success".*"version":"KAV60 V2.00"' "$work/out.json") -eq 3 ]] ||
      fail "not three units read back after their own update: $(cat "$work/out.json")"
    grep -qF '"event":"summary","succeeded":3,"failed":0,"cancelled":0' "$work/out.json" ||
      fail "summary: $(result)"
    stop_sim || fail "kavsim: $(cat "$work/sim.out")"
    [[ $(grep -c 'flash matches' "$work/sim.out") -eq 3 ]] || fail "kavsim: $(cat "$work/sim.out")"
    ;;
  refused)
    printf 'KAVXXXXX' >"$work/bad.kav"
    status=0
    "$bin/kavflash" flash --port /dev/null "$work/bad.kav" 2>"$work/err" || status=$?
    [[ $status -eq 3 ]] || fail "exit $status for a broken image, expected 3"
    grep -q 'ファームウェアが読み込めません' "$work/err" || fail "no refusal message"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
