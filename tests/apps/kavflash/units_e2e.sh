#!/usr/bin/env bash
# Units named by the serial on their label, end to end: kavsims on real pseudo-terminals, scans
# as keyboard-wedge scanners type them, records in a real SQLite file or PostgreSQL server.
# Usage: units_e2e.sh BIN_DIR CASE [sqlite|postgresql]
set -euo pipefail
bin=$1
case_name=$2
engine=${3:-sqlite}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/harness.sh"
make_work
chmod 711 "$work"
export XDG_DATA_HOME=$work/data

engine_store "$engine"

"$bin/kavmkimage" --model 60 --length 8192 "$work/image.kav" >/dev/null
"$bin/kavmkimage" --model 60 --length 4096 "$work/other.kav" >/dev/null

sims=0
# start_sim IMAGE [kavsim options...]: one more device; what it hears goes into $log.
start_sim() {
  local image=$1
  shift
  log=$work/sim$sims.log
  sims=$((sims + 1))
  kavsim_start "$bin/kavsim" "$work/sim$sims.out" --expect "$image" --log "$log" "$@" ||
    fail "kavsim did not start"
  port=$kavsim_port
}

# heard_nothing: the last device has heard no byte (a fixture's unit is placed at start).
heard_nothing() {
  ! grep -v '"event":"placed"' "$log" || fail "the device heard: $(head -n 3 "$log")"
}

# flash EXPECTED_EXIT [kavflash options...]: one run on $port, recorded in $store, its input
# from $work/in (empty unless written).
flash() {
  local expected=$1
  shift
  local status=0
  touch "$work/in"
  timeout 120 "$bin/kavflash" flash --json --record "$store" --port "$port" "$@" \
    <"$work/in" >"$work/out.json" 2>"$work/err" || status=$?
  [[ $status -eq $expected ]] ||
    fail "exit $status, expected $expected: $(cat "$work/out.json" "$work/err")"
}

# records [options...]: the rows of $store as JSON in $work/records.json.
records() {
  timeout 60 "$bin/kavflash" records --from "$store" --json "$@" >"$work/records.json" \
    2>"$work/records.err" || fail "records failed: $(cat "$work/records.err")"
}

serials() { jq -r '[.[].unitSerial] | join(",")' "$work/records.json"; }

case "$case_name" in
  one)
    # A scanned serial with its Enter and a stray space is the unit's, in its events and row.
    start_sim "$work/image.kav"
    flash 0 --unit $' KAV60-00000001\r' "$work/image.kav"
    grep -qF '{"event":"start","device":"'"$port"'","unitSerial":"KAV60-00000001"}' \
      "$work/out.json" || fail "start: $(head -n 1 "$work/out.json")"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    # A unit without a serial is as it always was.
    start_sim "$work/image.kav"
    flash 0 "$work/image.kav"
    grep -qxF '{"event":"start","device":"'"$port"'"}' "$work/out.json" ||
      fail "start without a serial: $(head -n 1 "$work/out.json")"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    records --unit kav60-00000001
    [[ $(serials) == KAV60-00000001 ]] || fail "records --unit: $(cat "$work/records.json")"
    records
    [[ $(serials) == KAV60-00000001, ]] || fail "rows: $(serials)"

    # Once, unless on purpose; the second time no device hears a byte.
    start_sim "$work/image.kav"
    flash 6 --unit KAV60-00000001 "$work/image.kav"
    grep -qE "kavflash: the unit's serial is refused: KAV60-00000001 already updated at [0-9-]+ [0-9:]+ on $(hostname); --again updates it again on purpose" \
      "$work/err" || fail "refusal: $(cat "$work/err")"
    heard_nothing
    flash 0 --unit KAV60-00000001 --again "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the flash on purpose does not match"
    records --unit KAV60-00000001
    [[ $(jq length "$work/records.json") == 2 ]] || fail "attempts: $(cat "$work/records.json")"

    # What a scanner or a keyboard gone wrong types is refused, shown on one line.
    start_sim "$work/image.kav"
    flash 6 --unit $'KAV\x02-1' "$work/image.kav"
    grep -qxF 'kavflash: the unit'"'"'s serial is refused: the serial "KAV\x02-1" holds a control character' \
      "$work/err" || fail "control: $(cat "$work/err")"
    flash 6 --unit "$(printf 'K%.0s' {1..65})" "$work/image.kav"
    grep -qF 'is longer than 64 characters' "$work/err" || fail "long: $(cat "$work/err")"
    heard_nothing
    flash 64 --unit KAV60-00000002 --repeat "$work/image.kav"
    grep -qF -- '--ask-unit reads each unit' "$work/err" || fail "usage: $(cat "$work/err")"
    ;;
  scans)
    # A fixture of two units, each scanned before it is put on; what is not a serial is
    # refused and the next scan read, a serial scanned twice is refused the second time, and
    # the end of the input ends the session.
    start_sim "$work/image.kav" --units 2
    printf '\x02KAV\r\n\r\nKAV60-00000001\r\nKAV60-00000001\n\xef\xbc\xab\xef\xbc\xa1\n%s\nKAV60-00000002\n' \
      "$(head -c 5000 /dev/zero | tr '\0' 9)" >"$work/in"
    flash 0 --ask-unit --continuous "$work/image.kav"
    jq -r 'select(.event == "unit" or .event == "start") | .state // (.event + " " + .unitSerial)' \
      "$work/out.json" | tr '\n' ' ' >"$work/seen"
    echo -n "scan refused scan waiting start KAV60-00000001 removal scan refused scan refused" \
      "scan refused scan waiting start KAV60-00000002 removal scan " >"$work/expected"
    diff "$work/expected" "$work/seen" || fail "the session's scans and units differ"
    jq -r 'select(.state == "refused") | .text' "$work/out.json" >"$work/refused"
    cat >"$work/expected" <<SEEN
the serial "\\\\x02KAV" holds a control character
KAV60-00000001 already updated at $(date +%Y-%m-%d) [0-9:]{8} on $(hostname); --again updates it again on purpose
the serial "ＫＡ" holds characters other than ASCII \(is an input method on\?\)
the serial "9{80}\.\.\." is longer than 64 characters
SEEN
    paste -d '\n' "$work/expected" "$work/refused" | while IFS= read -r pattern && IFS= read -r text; do
      [[ $text =~ ^$pattern$ ]] || fail "refused '$text', not as '$pattern'"
    done
    [[ $(wc -l <"$work/refused") -eq 4 ]] || fail "refusals: $(cat "$work/refused")"
    kavsim_stop "$kavsim_pid" || fail "a unit's flash does not match"
    records
    [[ $(serials) == KAV60-00000001,KAV60-00000002 ]] || fail "rows: $(serials)"
    # Scans that are all refused leave the fixture's unit untouched.
    start_sim "$work/image.kav" --units 2
    printf 'KAV60-00000002\r\n\x1b[2J\n' >"$work/in"
    flash 2 --ask-unit --continuous "$work/image.kav"
    heard_nothing
    ;;
  once)
    # Two benches on one store: a unit updated on the first is refused on the second, with
    # when and where; with another image it is an update on purpose.
    start_sim "$work/image.kav"
    XDG_DATA_HOME=$work/bench1 flash 0 --unit KAV60-00000009 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    start_sim "$work/image.kav"
    XDG_DATA_HOME=$work/bench2 flash 6 --unit kav60-00000009 "$work/image.kav"
    grep -qF "KAV60-00000009 already updated at " "$work/err" || fail "$(cat "$work/err")"
    heard_nothing
    kavsim_stop "$kavsim_pid" || true
    start_sim "$work/other.kav"
    XDG_DATA_HOME=$work/bench2 flash 0 --unit kav60-00000009 "$work/other.kav"
    kavsim_stop "$kavsim_pid" || fail "the other image's flash does not match"
    # A failed attempt is retried as the same unit.
    start_sim "$work/image.kav" --model 70
    XDG_DATA_HOME=$work/bench2 flash 1 --unit KAV60-00000010 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || true
    start_sim "$work/image.kav"
    XDG_DATA_HOME=$work/bench1 flash 0 --unit KAV60-00000010 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the retest's flash does not match"
    records --unit KAV60-00000010
    [[ $(jq -r '[.[].outcome] | join(",")' "$work/records.json") == failed,success ]] ||
      fail "attempts: $(cat "$work/records.json")"
    # Two units on this machine's benches: one updated at once (and again on purpose), one
    # after a failure.
    records --summary
    [[ $(jq -c '.[] | select(.yieldOf == "bench") | [.name, .units, .firstPassYield, .finalYield]' \
      "$work/records.json") == "[\"$(hostname)\",2,0.5,1]" ]] ||
      fail "yield: $(cat "$work/records.json")"
    ;;
  job)
    # A job's unit pattern: a scan that does not match is refused before any byte, and the
    # job's units must be named.
    command -v minisign >/dev/null || fail "no minisign: scripts/setup installs it"
    export KAVFLASH_CONFIG_DIR=$work/trust
    mkdir -p "$work/trust/trusted-keys" "$work/release"
    minisign -G -W -p "$work/trust/trusted-keys/release.pub" -s "$work/release.key" </dev/null \
      >/dev/null
    cp "$work/image.kav" "$work/release/kav60.kav"
    printf '{"name":"KAV60 line 3","image":"kav60.kav","sha256":"%s","unitPattern":"KAV60-[0-9]{8}"}\n' \
      "$(sha256sum "$work/image.kav" | cut -d' ' -f1)" >"$work/release/kav60.kavjob"
    minisign -S -s "$work/release.key" -m "$work/release/kav60.kavjob" </dev/null >/dev/null
    start_sim "$work/image.kav"
    flash 6 --unit KAV60-0001 --job "$work/release/kav60.kavjob"
    grep -qxF "kavflash: the unit's serial is refused: the serial \"KAV60-0001\" does not match the job's unit pattern KAV60-[0-9]{8}" \
      "$work/err" || fail "pattern: $(cat "$work/err")"
    flash 64 --job "$work/release/kav60.kavjob"
    grep -qF "the job KAV60 line 3 names each unit by the serial on its label" "$work/err" ||
      fail "no serial: $(cat "$work/err")"
    heard_nothing
    flash 0 --unit KAV60-00000003 --job "$work/release/kav60.kavjob"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    records --job "KAV60 line 3"
    [[ $(serials) == KAV60-00000003 ]] || fail "the job's row: $(cat "$work/records.json")"
    ;;
  place)
    # A job with a place for the serial: each unit gets its own image, which differs from the
    # job's exactly there, and its row holds that image's digest.
    command -v minisign >/dev/null || fail "no minisign: scripts/setup installs it"
    export KAVFLASH_CONFIG_DIR=$work/trust
    mkdir -p "$work/trust/trusted-keys" "$work/release"
    minisign -G -W -p "$work/trust/trusted-keys/release.pub" -s "$work/release.key" </dev/null \
      >/dev/null
    cp "$work/image.kav" "$work/release/kav60.kav"
    # sign_job PLACE: the job with that "unitSerialPlace".
    sign_job() {
      printf '{"name":"KAV60 serials","image":"kav60.kav","sha256":"%s","unitSerialPlace":%s}\n' \
        "$(sha256sum "$work/image.kav" | cut -d' ' -f1)" "$1" >"$work/release/kav60.kavjob"
      minisign -S -s "$work/release.key" -m "$work/release/kav60.kavjob" </dev/null >/dev/null
    }
    # expected SERIAL: the image with SERIAL and zero bytes in 16 bytes from 100 of the body.
    expected() {
      cp "$work/image.kav" "$work/$1.kav"
      { printf '%s' "$1"; head -c $((16 - ${#1})) /dev/zero; } |
        dd of="$work/$1.kav" bs=1 seek=116 conv=notrunc status=none
    }
    expected KAV60-00000011
    expected KAV60-00000012
    cmp -s "$work/KAV60-00000011.kav" "$work/image.kav" && fail "no place differs"
    [[ $(cmp -l "$work/KAV60-00000011.kav" "$work/KAV60-00000012.kav" | awk '{print $1}') == 130 ]] ||
      fail "the two images differ elsewhere than in the serial's last digit"
    sign_job '{"offset":100,"length":16}'
    "$bin/kavflash" job check "$work/release/kav60.kavjob" >"$work/check" ||
      fail "job check: $(cat "$work/check")"
    grep -qxF 'serial place:    16 bytes from offset 100 of the body' "$work/check" ||
      fail "job check: $(cat "$work/check")"
    start_sim "$work/KAV60-00000011.kav" --expect "$work/KAV60-00000012.kav" --units 2
    printf 'KAV60-000000000013\nKAV60-00000011\nKAV60-00000012\n' >"$work/in"
    flash 0 --ask-unit --continuous --job "$work/release/kav60.kavjob"
    jq -r 'select(.state == "refused") | .text' "$work/out.json" >"$work/refused"
    [[ $(cat "$work/refused") == "KAV60-000000000013 does not fit in the image's place for a serial: it is 18 characters long, the place 16 bytes" ]] ||
      fail "refused: $(cat "$work/refused")"
    kavsim_stop "$kavsim_pid" || fail "the units' flash is not each their own image: $(cat "$work/sim$sims.out")"
    records
    for n in 0 1; do
      serial=$(jq -r ".[$n].unitSerial" "$work/records.json")
      [[ $(jq -r ".[$n].imageSha256" "$work/records.json") == $(sha256sum "$work/$serial.kav" | cut -d' ' -f1) ]] ||
        fail "row $n does not hold the digest of $serial's image: $(cat "$work/records.json")"
      [[ $(jq -r ".[$n].imageFile" "$work/records.json") == "$work/release/kav60.kav" ]] ||
        fail "row $n: image file $(jq -r ".[$n].imageFile" "$work/records.json")"
    done
    [[ $(serials) == KAV60-00000011,KAV60-00000012 ]] || fail "rows: $(serials)"
    # A place outside the body refuses the job before any port is opened.
    sign_job '{"offset":8190,"length":16}'
    start_sim "$work/image.kav"
    flash 5 --unit KAV60-00000013 --job "$work/release/kav60.kavjob"
    grep -qF "does not lie within the image's body of 8192 bytes" "$work/err" || fail "$(cat "$work/err")"
    heard_nothing
    ;;
  station)
    # A station's scans: one named for its port, the others to the first port waiting, which
    # asks again after a scan it refused; a serial given to one port is not given to another;
    # "PORT=" takes back the serial named for the port last, before its unit is written.
    start_sim "$work/image.kav"
    first=$port
    first_sim=$kavsim_pid
    start_sim "$work/image.kav"
    second=$port
    printf '%s=KAV60-00000022\n%s=KAV60-00000029\n%s=\n\x02bad\nkav60-00000022\nKAV60-00000021\n' \
      "$second" "$second" "$second" >"$work/in"
    status=0
    timeout 120 "$bin/kavflash" flash --json --record "$store" --port "$first" --port "$second" \
      --ask-unit "$work/image.kav" <"$work/in" >"$work/out.json" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/out.json" "$work/err")"
    [[ $(jq -r 'select(.state == "refused") | .port + " " + .text' "$work/out.json") == \
      "$first the serial \"\\x02bad\" holds a control character" ]] ||
      fail "refused: $(grep refused "$work/out.json")"
    grep -qxF "KAV60-00000022 for $second" "$work/err" || fail "not told: $(cat "$work/err")"
    grep -qxF "KAV60-00000021 for $first" "$work/err" || fail "not told: $(cat "$work/err")"
    grep -qxF "KAV60-00000029 taken back from $second: its unit is not written" "$work/err" ||
      fail "not taken back: $(cat "$work/err")"
    grep -qxF "kav60-00000022 is not given to $first: it was given to another port of this station already; --again updates it again on purpose" \
      "$work/err" || fail "given twice: $(cat "$work/err")"
    kavsim_stop "$first_sim" || fail "the first port's flash does not match"
    kavsim_stop "$kavsim_pid" || fail "the second port's flash does not match"
    records
    [[ $(jq -r '[.[] | .port + "=" + .unitSerial] | sort | join(",")' "$work/records.json") == \
      "$(printf '%s\n' "$first=KAV60-00000021" "$second=KAV60-00000022" | sort | paste -sd,)" ]] ||
      fail "rows: $(cat "$work/records.json")"
    # A unit already updated is refused on a station's port too, through the station's store.
    start_sim "$work/image.kav"
    first=$port
    start_sim "$work/image.kav"
    printf 'KAV60-00000021\n' >"$work/in"
    status=0
    timeout 120 "$bin/kavflash" flash --json --record "$store" --port "$first" --port "$port" \
      --ask-unit "$work/image.kav" <"$work/in" >"$work/out.json" 2>"$work/err" || status=$?
    [[ $status -eq 2 ]] || fail "exit $status, expected 2: $(cat "$work/out.json" "$work/err")"
    grep -qF '"state":"refused","text":"KAV60-00000021 already updated at ' "$work/out.json" ||
      fail "not refused: $(grep -v progress "$work/out.json")"
    heard_nothing
    ;;
  withdraw)
    # A station's run gives a serial back while its fixture waits for the unit: the wait is
    # left, the run asks for another scan, and only the units written with a serial are
    # recorded. The second unit is put on long after the serial taken back was given.
    start_sim "$work/image.kav" --units 2 --absent 6000
    mkfifo "$work/feed"
    timeout 120 "$bin/kavflash" flash --station-child --record "$store" --port "$port" \
      --continuous --ask-unit "$work/image.kav" <"$work/feed" >"$work/out.json" 2>"$work/err" &
    child=$!
    exec 3>"$work/feed"
    echo "unit KAV60-00000041" >&3
    wait_lines 2 '"state":"scan"' "$work/out.json"
    echo "unit KAV60-00000042" >&3
    wait_lines 2 '"state":"waiting"' "$work/out.json"
    echo withdraw >&3
    wait_lines 3 '"state":"scan"' "$work/out.json"
    [[ $(grep -c '"event":"placed"' "$log") -eq 1 ]] || fail "the wait lasted until the next unit"
    echo "unit KAV60-00000043" >&3
    wait_lines 2 '"state":"removal"' "$work/out.json"
    exec 3>&-
    status=0
    wait_exit "$child" 60 "the station's run" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/out.json" "$work/err")"
    jq -r 'select(.event == "unit" or .event == "start") | .state // (.event + " " + .unitSerial)' \
      "$work/out.json" | head -n 12 | tr '\n' ' ' >"$work/seen"
    echo -n "scan waiting start KAV60-00000041 removal scan waiting withdrawn scan waiting" \
      "start KAV60-00000043 removal " >"$work/expected"
    diff "$work/expected" "$work/seen" || fail "the run's scans and units differ"
    [[ $(jq -r 'select(.state == "withdrawn") | .text' "$work/out.json") == "取り消されました: KAV60-00000042" ]] ||
      fail "withdrawn: $(grep withdrawn "$work/out.json")"
    kavsim_stop "$kavsim_pid" || fail "a unit's flash does not match"
    records
    [[ $(serials) == KAV60-00000041,KAV60-00000043 ]] || fail "rows: $(serials)"
    ;;
  *)
    fail "no case $case_name"
    ;;
esac
echo "PASS: $case_name $engine"
