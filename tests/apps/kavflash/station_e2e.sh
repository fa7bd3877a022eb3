#!/usr/bin/env bash
# kavflash with several ports (a station) against kavsims on real pseudo-terminals.
# Usage: station_e2e.sh BIN_DIR CASE
set -euo pipefail
bin=$1
case_name=$2
source "$(dirname "$0")/../../../scripts/lib/harness.sh"
make_work
sims=()
ports=()

# start_sim [kavsim options...]: one more device, checking its flash against the image.
start_sim() {
  kavsim_start "$bin/kavsim" "$work/sim${#sims[@]}.out" --expect "$work/image.kav" "$@" ||
    fail "kavsim did not start"
  sims+=("$kavsim_pid")
  ports+=("$kavsim_port")
}

# verdict N: ends kavsim N and returns its verdict on the flash (0: matches).
verdict() { kavsim_stop "${sims[$1]}"; }

port_options() {
  local p
  for p in "${ports[@]}"; do printf -- '--port\n%s\n' "$p"; done
}

# station EXPECTED_EXIT [kavflash options...]: all ports at once, JSON into out.json.
station() {
  local expected=$1
  shift
  local status=0
  mapfile -t options < <(port_options)
  timeout 180 "$bin/kavflash" flash "$@" "${options[@]}" "$work/image.kav" >"$work/out" || status=$?
  [[ $status -eq $expected ]] || {
    cat "$work/out"
    fail "exit $status, expected $expected"
  }
}

summary() { tail -n 1 "$work/out"; }

"$bin/kavmkimage" --model 60 --length 8192 "$work/image.kav" >/dev/null

case "$case_name" in
  two-ports)
    start_sim
    # The third acknowledgement after the erase's is the second block's WB: it is waited
    # out once and the block sent again, which the run's line health tells.
    start_sim --drop-ack 4
    station 0 --json
    # Every event names its port; the last one sums them up.
    grep -v '^{"port":' "$work/out" | grep -vq '"event":"summary"' && fail "an event without its port"
    for p in "${ports[@]}"; do
      grep -q "{\"port\":\"$p\",\"event\":\"result\",\"outcome\":\"success\"" "$work/out" ||
        fail "no success for $p"
    done
    summary | grep -q '"event":"summary"' || fail "no summary last"
    [[ $(summary | grep -o '"updated":1' | wc -l) -eq 2 ]] || fail "summary: $(summary)"
    summary | grep -q '"exitCode":0' || fail "summary: $(summary)"
    grep "{\"port\":\"${ports[1]}\",\"event\":\"result\"" "$work/out" |
      grep -q '"blocksResent":1,"missedAcks":{"erase":0,"restart":0,"setSpeed":0,"writeBuffer":1,"writeFlash":0}' ||
      fail "the dropped acknowledgement is not in the retries: $(cat "$work/out")"
    grep "{\"port\":\"${ports[0]}\",\"event\":\"result\"" "$work/out" | grep -q '"blocksResent":0' ||
      fail "retries on the clean line: $(cat "$work/out")"
    verdict 0 && verdict 1 || fail "a flash does not match"
    ;;
  one-fails)
    start_sim
    start_sim --model 61
    start_sim --silent
    station 1
    # Plain lines name their port.
    grep -q "^${ports[0]}: 更新完了 KAV60 V2.00" "$work/out" || fail "no success line for ${ports[0]}"
    grep -q "^${ports[1]}: 失敗: ファームウェアとKAVの種類が異なります" "$work/out" ||
      fail "no failure line for ${ports[1]}"
    grep -q "^${ports[2]}: 失敗: KAVの検出に失敗しました" "$work/out" || fail "no failure line for ${ports[2]}"
    grep -q "^${ports[1]}: 0 updated, 1 failed, 0 cancelled" "$work/out" || fail "summary: $(cat "$work/out")"
    grep -q "^${ports[2]}: 0 updated, 1 failed, 0 cancelled" "$work/out" || fail "summary: $(cat "$work/out")"
    verdict 0 || fail "the good unit's flash does not match"
    ;;
  cancel)
    start_sim --pace
    start_sim --pace
    start_sim --pace
    mapfile -t options < <(port_options)
    "$bin/kavflash" flash --json "${options[@]}" "$work/image.kav" >"$work/out" 2>"$work/err" &
    flasher=$!
    wait_lines 4 '"event":"progress"' "$work/out"
    kill -INT "$flasher"
    status=0
    wait "$flasher" || status=$?
    [[ $status -eq 2 ]] || fail "exit $status after Ctrl-C, expected 2: $(cat "$work/err")"
    [[ $(grep -c '"outcome":"cancelled"' "$work/out") -eq 3 ]] || fail "not all cancelled: $(cat "$work/out")"
    summary | grep -q '"cancelled":1,.*"cancelled":1,.*"cancelled":1' || fail "summary: $(summary)"
    ;;
  continuous)
    # Two fixtures, two units each: every unit updated once, then Ctrl-C while waiting.
    start_sim --units 2 --remove-after 3000 --absent 3000
    start_sim --units 2 --remove-after 3000 --absent 3000
    mapfile -t options < <(port_options)
    "$bin/kavflash" flash --json --continuous "${options[@]}" "$work/image.kav" >"$work/out" 2>"$work/err" &
    flasher=$!
    wait_lines 4 '"outcome":"success"' "$work/out" 120
    [[ $(grep -c '"outcome":"success"' "$work/out") -eq 4 ]] || fail "not four units: $(cat "$work/out")"
    # Waiting for a fifth unit on an empty fixture is no error: each fixture says that it
    # waits for the next unit once its second one has gone.
    for p in "${ports[@]}"; do
      wait_lines 3 "{\"port\":\"$p\",\"event\":\"unit\",\"state\":\"waiting\"" "$work/out"
    done
    grep -q '"outcome":"failed"' "$work/out" && fail "a failure while waiting: $(cat "$work/out")"
    kill -INT "$flasher"
    status=0
    wait "$flasher" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status, expected 0: $(cat "$work/err")"
    [[ $(summary | grep -o '"updated":2' | wc -l) -eq 2 ]] || fail "summary: $(summary)"
    for n in 0 1; do
      verdict $n || fail "kavsim $n: $(cat "$work/sim$n.out")"
      [[ $(grep -c 'flash matches' "$work/sim$n.out") -eq 2 ]] || fail "kavsim $n: $(cat "$work/sim$n.out")"
    done
    ;;
  usage)
    start_sim --link "$work/link"
    ports+=("${ports[0]}")
    station 64
    # A link and the terminal it leads to are one port, in either mode.
    ports=("$work/link" "${ports[0]}")
    for mode in --json --continuous; do
      station 64 "$mode" 2>"$work/err"
      grep -qF "kavflash: ports $work/link and ${ports[1]} are both ${ports[1]}" "$work/err" ||
        fail "$mode: $(cat "$work/err")"
    done
    # In the language of the user's locale; English in the C locale, whatever LANGUAGE says.
    LC_ALL= LANG=ja_JP.UTF-8 station 64 --json 2>"$work/err"
    grep -qF "kavflash: ポート $work/link と ${ports[1]} はどちらも ${ports[1]} です" "$work/err" ||
      fail "not in Japanese: $(cat "$work/err")"
    LC_ALL=C LANGUAGE=ja station 64 --json 2>"$work/err"
    grep -qF "kavflash: ports $work/link and" "$work/err" || fail "not in English: $(cat "$work/err")"
    # What a double-clicked kavflash.exe shows, and a machine's ports, in Japanese.
    LC_ALL= LANG=ja_JP.UTF-8 timeout 60 "$bin/kavflash" 2>"$work/err" && fail "no subcommand, yet exit 0"
    grep -qx "サブコマンドを指定してください (info、flash、records、ports)" "$work/err" ||
      fail "not in Japanese: $(cat "$work/err")"
    LC_ALL= LANG=ja_JP.UTF-8 timeout 60 "$bin/kavflash" ports >"$work/ports" || fail "ports failed"
    # No ports: said in Japanese; else a line per port and its stable path.
    grep -qx 'シリアルポートが見つかりません' "$work/ports" || ! grep -qv '^\(/dev/\|    \)' "$work/ports" ||
      fail "ports: $(cat "$work/ports")"
    LC_ALL= LANG=ja_JP.UTF-8 timeout 60 "$bin/kavflash" ports --json >"$work/ports.json" || fail "ports --json failed"
    jq -e 'type == "array"' "$work/ports.json" >/dev/null || fail "ports --json: $(cat "$work/ports.json")"
    # A trace file that one port's run could not write stops the station before any run.
    ports=("${ports[0]}" /dev/null)
    mkdir "$work/bench-null.trace"
    station 64 --trace "$work/bench.trace" 2>"$work/err"
    grep -qF "kavflash: cannot write the trace file $work/bench-null.trace: is a directory" "$work/err" ||
      fail "not told: $(cat "$work/err")"
    [[ -e $work/bench-${ports[0]##*/}.trace ]] && fail "a trace file was made"
    printf 'not an image' >"$work/image.kav"
    station 3
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
