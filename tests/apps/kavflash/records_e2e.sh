#!/usr/bin/env bash
# kavflash's unit records and wire traces, end to end: kavsims on real pseudo-terminals,
# real SQLite files and a real PostgreSQL server of this script's own.
# Usage: records_e2e.sh BIN_DIR CASE [sqlite|postgresql]
set -euo pipefail
bin=$1
case_name=$2
engine=${3:-sqlite}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/harness.sh"
make_work
# The server runs as another user when this runs as root: it must reach its folder.
chmod 711 "$work"
# The default record file and spools go here, not into the user's own folder.
export XDG_DATA_HOME=$work/data

# The store of this case: a file, or the database of a server started now.
engine_store "$engine"

# start_sim IMAGE [kavsim options...]: one more device, checking its flash against IMAGE.
start_sim() {
  local image=$1
  shift
  kavsim_start "$bin/kavsim" "$work/sim$RANDOM.out" --expect "$image" "$@" ||
    fail "kavsim did not start"
  port=$kavsim_port
}

# flash EXPECTED_EXIT IMAGE [kavflash options...]: one unit on $port, recorded in $store.
flash() {
  local expected=$1 image=$2
  shift 2
  local status=0
  timeout 120 "$bin/kavflash" flash --json --record "$store" "$@" --port "$port" "$image" \
    >"$work/out.json" 2>"$work/err" || status=$?
  [[ $status -eq $expected ]] || fail "exit $status, expected $expected: $(cat "$work/out.json" "$work/err")"
}

# records [options...]: `kavflash records` of $store as JSON into $work/records.json.
records() {
  timeout 60 "$bin/kavflash" records --from "$store" --json "$@" >"$work/records.json" \
    2>"$work/records.err" || fail "records failed: $(cat "$work/records.err")"
}

# field N NAME: field NAME of record N.
field() { jq -r ".[$1].$2" "$work/records.json"; }

expect_field() {
  local got
  got=$(field "$1" "$2")
  [[ $got == "$3" ]] || fail "record $1: $2 is '$got', not '$3'"
}

"$bin/kavmkimage" --model 60 --length 8192 "$work/image.kav" >/dev/null

case "$case_name" in
  fields)
    # A success, then each way a unit fails, each a row with every field.
    # The first unit's port is named by a link: it is recorded as the device the link is.
    start_sim "$work/image.kav" --version-line "KAV60 V1.00 2019/04/01" --new-version "KAV60 V2.10" \
      --link "$work/link"
    pty=$port
    port=$work/link
    flash 0 "$work/image.kav"
    records --port "$pty"
    expect_field 0 port "$work/link"
    expect_field 0 device "$pty"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    # And a link to a port present finds the units of its device.
    start_sim "$work/image.kav" --model 70 --link "$work/link70"
    flash 1 "$work/image.kav"
    records --port "$work/link70"
    [[ $(jq '[.[] | select(.model == "KAV70")] | length' "$work/records.json") == 1 ]] ||
      fail "--port by a link: $(cat "$work/records.json")"
    kavsim_stop "$kavsim_pid" || true
    port=$work/no-such-port
    flash 1 "$work/image.kav"
    # The far end goes away mid-programming, as a pulled adapter does.
    "$bin/kavmkimage" --model 60 --length 262144 "$work/big.kav" >/dev/null
    start_sim "$work/big.kav" --pace
    # Each run writes a file of its own: the shell opens it only after it has gone on, and
    # must not take what an earlier run wrote there for this one's progress.
    "$bin/kavflash" flash --json --record "$store" --port "$port" "$work/big.kav" \
      >"$work/pulled.json" 2>/dev/null &
    wait_for '"percent":[1-9]' "$work/pulled.json"
    kill -KILL "$kavsim_pid"
    wait $! || true
    start_sim "$work/big.kav" --pace
    "$bin/kavflash" flash --json --record "$store" --port "$port" "$work/big.kav" \
      >"$work/cancelled.json" 2>/dev/null &
    wait_for '"percent":' "$work/cancelled.json"
    kill -INT $!
    wait $! || true
    kavsim_stop "$kavsim_pid" || true

    records
    [[ $(jq length "$work/records.json") == 5 ]] || fail "not 5 records: $(cat "$work/records.json")"
    sum=$(sha256sum "$work/image.kav" | cut -d' ' -f1)
    for n in 0 1 2; do
      expect_field $n imageFile "$work/image.kav"
      expect_field $n imageSize 8208
      expect_field $n imageSha256 "$sum"
      expect_field $n imageType normal
      expect_field $n imageModel KAV60
      expect_field $n imageBase 0x0F8000
      expect_field $n host "$(hostname)"
      expect_field $n programVersion "$("$bin/kavflash" --version | cut -d' ' -f2)"
      [[ $(field $n endedAt) > $(field $n startedAt) ]] || fail "record $n ends before it starts"
      [[ $(field $n id) =~ ^[0-9a-f]{32}$ ]] || fail "record $n: id $(field $n id)"
    done
    [[ $(jq -r '[.[].id] | unique | length' "$work/records.json") == 5 ]] || fail "ids repeat"
    expect_field 0 outcome success
    expect_field 0 versionBefore "KAV60 V1.00 2019/04/01"
    expect_field 0 versionAfter "KAV60 V2.10"
    expect_field 0 model KAV60
    expect_field 0 blocks 32
    expect_field 0 missedAcks 0
    expect_field 0 error ""
    (($(field 0 durationMs) > 1000)) || fail "a unit of $(field 0 durationMs) ms"
    expect_field 1 outcome failed
    expect_field 1 error ファームウェアとKAVの種類が異なります
    expect_field 1 model KAV70
    expect_field 1 versionAfter ""
    expect_field 2 outcome failed
    expect_field 2 error COMポートが開けません
    expect_field 2 reason "no such port"
    expect_field 2 device "$work/no-such-port"
    expect_field 3 outcome failed
    expect_field 3 error ファームウェアの書き込みに失敗しました
    expect_field 3 reason "the serial adapter was disconnected"
    expect_field 3 missedAcks 0
    (($(field 3 blocks) > 0)) || fail "no block before the adapter went"
    expect_field 3 imageSize 262160
    expect_field 4 outcome cancelled
    expect_field 4 imageSize 262160
    # Filters: by outcome, by image, by port.
    records --outcome failed
    [[ $(jq length "$work/records.json") == 3 ]] || fail "--outcome failed: $(cat "$work/records.json")"
    records --image big.kav
    [[ $(jq length "$work/records.json") == 2 ]] || fail "--image: $(cat "$work/records.json")"
    records --image "${sum:0:12}"
    [[ $(jq length "$work/records.json") == 3 ]] || fail "--image by SHA-256"
    records --port "$work/no-such-port"
    [[ $(jq length "$work/records.json") == 1 ]] || fail "--port"
    # By start: --since takes its instant, --until stops before it; the table's form of a time
    # is the machine's local time.
    records
    first=$(field 0 id)
    second=$(field 1 startedAt)
    records --since "$second"
    [[ $(jq length "$work/records.json") == 4 ]] || fail "--since $second: $(cat "$work/records.json")"
    records --until "$second"
    [[ $(jq -r '[.[].id] | join(" ")' "$work/records.json") == "$first" ]] ||
      fail "--until $second: $(cat "$work/records.json")"
    shown=${second:0:10}' '${second:11:8}
    for zone_rows in UTC:1 Asia/Tokyo:0 America/New_York:5; do
      TZ=${zone_rows%:*} records --until "$shown"
      [[ $(jq length "$work/records.json") == "${zone_rows#*:}" ]] ||
        fail "--until '$shown' in ${zone_rows%:*}: $(cat "$work/records.json")"
    done
    # The table and the summary. The table shows the starts on the local clock, its offset named.
    records
    TZ=Asia/Tokyo timeout 60 "$bin/kavflash" records --from "$store" >"$work/table" || fail "no table"
    grep -q '^STARTED (UTC+09:00)  ' "$work/table" || fail "no heading: $(cat "$work/table")"
    [[ $(wc -l <"$work/table") == 6 ]] || fail "not one line per unit: $(cat "$work/table")"
    local_start=$(TZ=Asia/Tokyo date -d "$(field 0 startedAt)" '+%Y-%m-%d %H:%M:%S')
    [[ $(sed -n 2p "$work/table") == "$local_start  "* ]] ||
      fail "the first start is not $local_start: $(cat "$work/table")"
    # CSV keeps the stored UTC; the byte-order mark only when asked for, on Linux.
    timeout 60 "$bin/kavflash" records --from "$store" --csv --bom >"$work/marked.csv" ||
      fail "no CSV with the mark"
    [[ $(head -c 16 "$work/marked.csv" | od -An -tx1 | tr -d ' \n') == efbbbf69642c7374617274656441742c ]] ||
      fail "not the mark, then the header: $(head -c 16 "$work/marked.csv" | od -An -tx1)"
    timeout 60 "$bin/kavflash" records --from "$store" --csv >"$work/plain.csv" || fail "no CSV"
    cmp -s <(tail -c +4 "$work/marked.csv") "$work/plain.csv" || fail "the mark changed the CSV"
    # No mark by default on Linux, into a file or a pipe.
    [[ $(head -c 3 "$work/plain.csv") == "id," ]] || fail "a mark into a file: $(head -c 3 "$work/plain.csv" | od -An -tx1)"
    piped=$(timeout 60 "$bin/kavflash" records --from "$store" --csv | head -c 3 | od -An -tx1 | tr -d ' \n')
    [[ $piped == 69642c ]] || fail "a mark into a pipe: $piped"
    # Beside the stored UTC, last, the start on the local clock.
    TZ=Asia/Tokyo timeout 60 "$bin/kavflash" records --from "$store" --csv >"$work/tokyo.csv" || fail "no CSV"
    head -n 1 "$work/tokyo.csv" | grep -q ',unitSerial,startedAtLocal'$'\r''$' ||
      fail "no local start last: $(head -n 1 "$work/tokyo.csv")"
    sed -n 2p "$work/tokyo.csv" | grep -qF ",$local_start"$'\r' ||
      fail "the first local start is not $local_start: $(sed -n 2p "$work/tokyo.csv")"
    grep -qF ",$(field 0 startedAt)," "$work/plain.csv" || fail "not the stored UTC: $(cat "$work/plain.csv")"
    timeout 60 "$bin/kavflash" records --from "$store" --summary --csv >"$work/summary.csv" ||
      fail "no summary"
    grep -q '^adapter,units,' "$work/summary.csv" || fail "no summary heading"
    ;;

  killed)
    # A unit whose program is killed outright stays in the record, as interrupted.
    "$bin/kavmkimage" --model 60 --length 262144 "$work/big.kav" >/dev/null
    start_sim "$work/big.kav" --pace
    "$bin/kavflash" flash --json --record "$store" --port "$port" "$work/big.kav" \
      >"$work/out.json" 2>/dev/null &
    wait_for '"percent":' "$work/out.json"
    records
    expect_field 0 outcome "in progress"
    kill -KILL $!
    wait $! || true
    # A refused option reads nothing and marks nothing.
    status=0
    timeout 60 "$bin/kavflash" records --from "$store" --since yesterday 2>/dev/null || status=$?
    [[ $status == 64 ]] || fail "--since yesterday: exit $status"
    records
    expect_field 0 outcome interrupted
    expect_field 0 endedAt ""
    expect_field 0 device "$port"
    # What was known before the program was killed is kept.
    expect_field 0 model KAV60
    [[ -n $(field 0 versionBefore) ]] || fail "no version before"
    (($(field 0 durationMs) > 0)) || fail "no duration"
    grep -q "was interrupted" "$work/records.err" || fail "not told: $(cat "$work/records.err")"
    # Reading changes nothing: told again until a run marks the unit in the store.
    records
    grep -q "was interrupted" "$work/records.err" || fail "not told again"
    port=$work/no-such-port
    flash 1 "$work/big.kav"
    grep -q "was interrupted" "$work/err" || fail "the next run did not tell: $(cat "$work/err")"
    records
    [[ ! -s $work/records.err ]] || fail "told after it was marked: $(cat "$work/records.err")"
    expect_field 0 outcome interrupted
    ;;

  stations)
    # Four stations of three ports each, at once, into one store: every unit once.
    pids=()
    for s in 1 2 3 4; do
      options=()
      for _ in 1 2 3; do
        start_sim "$work/image.kav"
        options+=(--port "$port")
      done
      timeout 180 "$bin/kavflash" flash --json --record "$store" "${options[@]}" "$work/image.kav" \
        >"$work/station$s.json" 2>"$work/station$s.err" &
      pids+=($!)
    done
    for s in 1 2 3 4; do
      wait "${pids[$((s - 1))]}" || fail "station $s: $(cat "$work/station$s.err")"
    done
    records
    [[ $(jq length "$work/records.json") == 12 ]] || fail "not 12 records: $(cat "$work/records.json")"
    [[ $(jq -r '[.[].id] | unique | length' "$work/records.json") == 12 ]] || fail "ids repeat"
    [[ $(jq -r '[.[].device] | unique | length' "$work/records.json") == 12 ]] || fail "a port twice"
    [[ $(jq -r '[.[] | select(.outcome == "success")] | length' "$work/records.json") == 12 ]] ||
      fail "not every unit succeeded: $(cat "$work/records.json")"
    [[ $(jq -r '[.[].pid] | unique | length' "$work/records.json") == 4 ]] ||
      fail "not written by the four stations themselves"
    ;;

  server-stopped)
    # The server goes away between two units of one session and comes back before the third.
    [[ $engine == postgresql ]] || fail "a case for a server"
    start_sim "$work/image.kav"
    mkfifo "$work/answers"
    "$bin/kavflash" flash --json --repeat --record "$store" --port "$port" "$work/image.kav" \
      <"$work/answers" >"$work/out.json" 2>"$work/err" &
    flash_pid=$!
    exec 3>"$work/answers"
    wait_for '"event":"result"' "$work/out.json"
    pg_stop
    echo >&3
    wait_for 'records are kept in' "$work/err"
    wait_lines 2 '"event":"result"' "$work/out.json"
    ls "$work/data/kavflash/spool/"*.jsonl >/dev/null 2>&1 || fail "no spool"
    pg_start "$work/pg"
    echo >&3
    wait_lines 3 '"event":"result"' "$work/out.json"
    echo q >&3
    exec 3>&-
    wait $flash_pid || fail "the session failed: $(cat "$work/err")"
    grep -q 'spooled records delivered' "$work/err" || fail "no delivery told: $(cat "$work/err")"
    grep -q 'password\|secret' "$work/err" && fail "a secret in the messages"
    records
    [[ $(jq length "$work/records.json") == 3 ]] || fail "not 3 records: $(cat "$work/records.json")"
    [[ $(jq -r '[.[] | select(.outcome == "success")] | length' "$work/records.json") == 3 ]] ||
      fail "not 3 complete units: $(cat "$work/records.json")"
    ls "$work/data/kavflash/spool/"*.jsonl* >/dev/null 2>&1 && fail "the spool is left"
    ;;

  server-down)
    # A run that starts while its server cannot be reached updates nothing, unless told to
    # keep its records here.
    [[ $engine == postgresql ]] || fail "a case for a server"
    pg_stop
    start_sim "$work/image.kav"
    LC_ALL=C flash 4 "$work/image.kav"
    grep -q 'cannot be reached' "$work/err" || fail "not told: $(cat "$work/err")"
    grep -q -- '--spool' "$work/err" || fail "no advice: $(cat "$work/err")"
    grep -q '"event":"start"' "$work/out.json" && fail "a unit was started"
    # In Japanese for a Japanese user, the advice too; the JSON as it was.
    LC_ALL= LANG=ja_JP.UTF-8 flash 4 "$work/image.kav"
    grep -q "^kavflash: 記録サーバー .* につながりません: " "$work/err" || fail "not in Japanese: $(cat "$work/err")"
    grep -q "^kavflash: KAVの更新は始めていません。--spool を付けると" "$work/err" ||
      fail "no advice in Japanese: $(cat "$work/err")"
    grep -q '"event":"start"' "$work/out.json" && fail "a unit was started"
    flash 0 "$work/image.kav" --spool
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    pg_start "$work/pg"
    records
    [[ $(jq length "$work/records.json") == 1 ]] || fail "the spooled unit was not delivered"
    expect_field 0 outcome success
    ;;

  addresses)
    # A URL of another scheme is refused before anything is made. One server named in
    # several ways, with a password or without, is one store with one spool.
    [[ $engine == postgresql ]] || fail "a case for a server"
    mkdir "$work/here" "$work/home"
    cd "$work/here"
    export HOME=$work/home
    for where in 'mysql://kav:s3cret@db/bench' 'postgresql:/kav:s3cret@db/bench' 'PostgreSQL:/x' \
      'http:x' 'kav:s3cret@db/bench'; do
      status=0
      timeout 60 "$bin/kavflash" flash --record "$where" --trace t.trace --port "$work/no-such-port" \
        "$work/image.kav" 2>"$work/err" || status=$?
      [[ $status == 64 ]] || fail "--record $where: exit $status: $(cat "$work/err")"
      status=0
      timeout 60 "$bin/kavflash" records --from "$where" 2>>"$work/err" || status=$?
      [[ $status == 64 ]] || fail "--from $where: exit $status: $(cat "$work/err")"
      [[ $(grep -c 'no place kavflash keeps records in\|names no record server' "$work/err") == 2 ]] ||
        fail "$where: not told: $(cat "$work/err")"
      grep -q s3cret "$work/err" && fail "$where: the password shown: $(cat "$work/err")"
      made=$(find "$work/here" "$work/home" "$work/data" -mindepth 1 2>/dev/null || true)
      [[ -z $made && ! -e $work/data ]] || fail "$where: made $made"
    done
    # The scheme in capitals and a password: the server, and no file.
    socket=${pg_dir//\//%2F}
    store="PostgreSQL://kav:s3cret@$socket:5432/kav"
    start_sim "$work/image.kav"
    flash 0 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    # The server stopped: the next unit waits in the spool of the server, however named.
    pg_stop
    store="postgres://kav:0ther@$socket/kav?connect_timeout=3"
    start_sim "$work/image.kav"
    flash 0 "$work/image.kav" --spool
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    grep -q "the record server postgresql://kav@/kav?connect_timeout=3&host=$pg_dir cannot be reached" \
      "$work/err" || fail "not told: $(cat "$work/err")"
    ls "$work/data/kavflash/spool/"*.jsonl >/dev/null 2>&1 || fail "no spool"
    pg_start "$work/pg"
    store=$pg_url
    # Reading shows the spooled unit as the spool has it, and delivers nothing.
    records
    [[ $(jq length "$work/records.json") == 2 ]] || fail "not 2 records: $(cat "$work/records.json")"
    ls "$work/data/kavflash/spool/"*.jsonl >/dev/null 2>&1 || fail "the spool went"
    # The next run delivers it, the server named another way again.
    port=$work/no-such-port
    flash 1 "$work/image.kav"
    grep -q "spooled records\? delivered to the record server $pg_url" "$work/err" ||
      fail "not delivered: $(cat "$work/err")"
    records
    [[ $(jq length "$work/records.json") == 3 ]] || fail "not 3 records: $(cat "$work/records.json")"
    ls "$work/data/kavflash/spool/"*.jsonl >/dev/null 2>&1 && fail "the spool is left"
    grep -q 's3cret\|0ther' "$work/err" "$work/records.err" && fail "a password in the messages"
    [[ -z $(ls -A "$work/here") ]] || fail "made $(ls -A "$work/here")"
    ;;

  newer-schema)
    # A store that a newer kavflash wrote is refused before any unit is started.
    newer='CREATE TABLE kav_schema (version INTEGER NOT NULL); INSERT INTO kav_schema VALUES (99)'
    if [[ $engine == postgresql ]]; then
      psql -q "$store" -c "$newer" || fail "psql"
    else
      sqlite3 "$store" "$newer" || fail "sqlite3"
    fi
    start_sim "$work/image.kav"
    flash 4 "$work/image.kav"
    grep -q 'newer kavflash' "$work/err" || fail "not told: $(cat "$work/err")"
    grep -q '"event":"start"' "$work/out.json" && fail "a unit was started"
    status=0
    timeout 60 "$bin/kavflash" records --from "$store" >/dev/null 2>&1 || status=$?
    [[ $status == 4 ]] || fail "records read a newer store: exit $status"
    ;;

  hostile)
    # The device's own text, stored as it came and shown safely in every form.
    before=$'KAV60 V1.00 "q\'"; DROP TABLE units;--\x1b]0;owned\x07\xff'
    after=$'KAV60 V2.00,"x",\x1b[2J'
    start_sim "$work/image.kav" --version-line "$before" --new-version "$after"
    flash 0 "$work/image.kav"
    records
    expect_field 0 versionBefore $'KAV60 V1.00 "q\'"; DROP TABLE units;--\x1b]0;owned\x07\uFFFD'
    expect_field 0 versionAfter "$after"
    timeout 60 "$bin/kavflash" records --from "$store" >"$work/table"
    timeout 60 "$bin/kavflash" records --from "$store" --csv >"$work/table.csv"
    for shown in table table.csv; do
      LC_ALL=C grep -q $'[\x01-\x08\x0b-\x0c\x0e-\x1f\x7f]' "$work/$shown" && fail "control bytes in $shown"
    done
    grep -qF ',"KAV60 V2.00,""x"",\x1B[2J",' "$work/table.csv" ||
      fail "the version is not one field: $(cat "$work/table.csv")"
    [[ $(wc -l <"$work/table.csv") == 2 ]] || fail "the CSV is not one line per unit"
    ;;

  no-file)
    # Reading a record file that is not there makes none.
    status=0
    timeout 60 "$bin/kavflash" records --from "$work/typo.sqlite" >"$work/out" 2>"$work/err" || status=$?
    [[ $status == 4 ]] || fail "exit $status"
    grep -q "there is no record file $work/typo.sqlite" "$work/err" || fail "not told: $(cat "$work/err")"
    LC_ALL= LANG=ja_JP.UTF-8 timeout 60 "$bin/kavflash" records --from "$work/typo.sqlite" 2>"$work/err" &&
      fail "a missing file read"
    grep -qx "kavflash: 記録ファイル $work/typo.sqlite がありません。kavflash flash --record で作られます" \
      "$work/err" || fail "not in Japanese: $(cat "$work/err")"
    [[ -e $work/typo.sqlite ]] && fail "a record file was made"
    timeout 60 "$bin/kavflash" records >/dev/null 2>&1 && fail "the default file was read"
    [[ -e $work/data/kavflash ]] && fail "the default folder was made"
    ;;

  usage)
    # Filters that would pick the wrong rows are refused before any store is opened.
    refused() {  # TEXT OPTIONS...: exit 64 with TEXT on stderr, nothing printed, no store made
      local text=$1 status=0
      shift
      timeout 60 "$bin/kavflash" records --from "$store" "$@" >"$work/out" 2>"$work/err" || status=$?
      [[ $status == 64 ]] || fail "$*: exit $status: $(cat "$work/err")"
      grep -qF -- "$text" "$work/err" || fail "$*: $(cat "$work/err")"
      [[ -s $work/out ]] && fail "$*: printed $(cat "$work/out")"
      [[ -e $store ]] && fail "$*: a store was made"
      return 0
    }
    forms="give a local date or time (2026-12-17, 2026-12-17 08:02:11, 2026-12-17 08:02, 2026-12-17T08), or a time with Z or an offset"
    refused "kavflash: --since 'yesterday' is not a time; $forms" --since yesterday
    refused "kavflash: --since '17.12.2026' is not a time; $forms" --since 17.12.2026
    refused "kavflash: --until '2026-12-17 25:00' is not a time; $forms" --until '2026-12-17 25:00'
    refused "kavflash: --until '2026-12-17' must come after --since '2026-12-18'" \
      --since 2026-12-18 --until 2026-12-17
    refused "kavflash: --outcome 'failure' is no outcome; give success, failed, cancelled, interrupted or \"in progress\"" \
      --outcome failure
    refused "kavflash: --outcome 'succeeded' is no outcome" --outcome succeeded
    refused "--bom requires --csv" --bom
    refused "--bom requires --csv" --json --no-bom
    "$bin/kavflash" records --help | grep -q -- '--until' || fail "--until is not in the help"
    # The help in the user's language; CLI11's words around it too.
    LC_ALL=C "$bin/kavflash" records --help >"$work/help"
    grep -q '^Usage: .* records \[OPTIONS\]$' "$work/help" && grep -q -- '--port TEXT  *units on this port$' "$work/help" ||
      fail "not in English: $(cat "$work/help")"
    LC_ALL= LANG=ja_JP.UTF-8 "$bin/kavflash" records --help >"$work/help"
    grep -q '^使い方: .* records \[オプション\]$' "$work/help" && grep -q '^オプション:$' "$work/help" &&
      grep -q -- '--port TEXT  *このポートのKAV$' "$work/help" && ! grep -q '^Options:$' "$work/help" ||
      fail "not in Japanese: $(cat "$work/help")"
    # Every command's help: no description left in English for a Japanese user, and each
    # English for LC_ALL=C, which the check tells.
    for command in "" flash records serve job "job check" info ports; do
      # shellcheck disable=SC2086 # a command of two words is two arguments
      LC_ALL= LANG=ja_JP.UTF-8 "$bin/kavflash" $command --help >"$work/help"
      left=$(english_left "$work/help")
      [[ -z $left ]] || fail "kavflash $command --help in English: $left"
      # shellcheck disable=SC2086
      LC_ALL=C "$bin/kavflash" $command --help >"$work/help"
      [[ -n $(english_left "$work/help") ]] || fail "kavflash $command --help not in English"
    done
    ;;

  trace)
    # A lost acknowledgement in the trace of a single unit, and a station's file per port.
    start_sim "$work/image.kav" --drop-ack 4
    timeout 120 "$bin/kavflash" flash --trace "$work/unit.trace" --port "$port" "$work/image.kav" \
      >/dev/null 2>&1 || fail "the unit failed"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    grep -q '^== .* (times in microseconds' "$work/unit.trace" || fail "no header"
    grep -q 'status: KAV60にファームウェアを書き込み中です...' "$work/unit.trace" || fail "no status"
    # The next event after a write-buffer frame (03 'W' 'B' and its block) is the wait for
    # the acknowledgement that never came.
    awk '/> 03 57 42 /{frame = 1; next} frame && /^ *[0-9]+  /{if (/read: nothing within 1000 ms/) lost = 1; frame = 0}
         END {exit !lost}' "$work/unit.trace" ||
      fail "no timeout after a block: $(head -c 3000 "$work/unit.trace")"
    # A second run appends to the file: each run's lines follow its own header.
    start_sim "$work/image.kav"
    timeout 120 "$bin/kavflash" flash --trace "$work/unit.trace" --port "$port" "$work/image.kav" \
      >/dev/null 2>&1 || fail "the second unit failed"
    # Each kavsim has a terminal of its own, which may or may not have the first one's number.
    [[ $(grep -c "^== /dev/pts/[0-9]* at " "$work/unit.trace") == 2 ]] ||
      fail "not two headers: $(grep '^== ' "$work/unit.trace")"
    awk '/^== /{header = NR} /status: COMポートを開いています/{if (header != NR - 1) bad = 1; runs++}
         END {exit bad || runs != 2}' "$work/unit.trace" ||
      fail "a run's first status is not under its header: $(grep -n -A1 '^== ' "$work/unit.trace")"
    start_sim "$work/image.kav"
    first=$port
    start_sim "$work/image.kav"
    timeout 120 "$bin/kavflash" flash --trace "$work/station.trace" --port "$first" --port "$port" \
      "$work/image.kav" >/dev/null 2>&1 || fail "the station failed"
    for p in "$first" "$port"; do
      file=$work/station-${p##*/}.trace
      grep -qF "$p at " "$file" || fail "no trace of $p in $file: $(ls "$work")"
    done
    ;;

  kept-nowhere)
    # The store refuses every row and no spool can be written: the unit is updated, its
    # record is said to be kept nowhere, and the exit says so.
    start_sim "$work/image.kav"
    flash 0 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    sqlite3 "$store" "CREATE TRIGGER refuse BEFORE INSERT ON units BEGIN SELECT RAISE(ABORT, 'no more rows'); END" ||
      fail "sqlite3"
    rm -rf "$work/data/kavflash/spool"
    echo x >"$work/data/kavflash/spool"
    start_sim "$work/image.kav"
    flash 4 "$work/image.kav"
    kavsim_stop "$kavsim_pid" || fail "the flash does not match"
    grep -q '"outcome":"success"' "$work/out.json" || fail "the unit failed: $(cat "$work/out.json")"
    grep -q '1 record could not be kept anywhere' "$work/err" || fail "not told: $(cat "$work/err")"
    grep -q 'are kept in' "$work/err" && fail "said to be kept: $(cat "$work/err")"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name $engine"
