#!/usr/bin/env bash
# kavstation on Qt's offscreen platform against three kavsims on pseudo-terminals: started
# from its command line, it updates every unit, records each and closes when done; then the
# window chooses the image and three more and starts them from the keyboard.
# Usage: kavstation_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/../../../scripts/lib/harness.sh"
make_work
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data
sims=()
options=()
"$bin/kavmkimage" --model 60 --length 8192 "$work/image.kav" >/dev/null
for n in 0 1 2; do
  kavsim_start "$bin/kavsim" "$work/sim$n.out" --expect "$work/image.kav" || fail "kavsim did not start"
  sims+=("$kavsim_pid")
  options+=(--port "$kavsim_port")
done

status=0
timeout 180 "$bin/kavstation" --image "$work/image.kav" "${options[@]}" --record "$work/units.sqlite" \
  --start --close-when-done >"$work/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/out")"
for n in 0 1 2; do
  kavsim_stop "${sims[$n]}" || fail "kavsim $n: the flash does not match: $(cat "$work/sim$n.out")"
done
"$bin/kavflash" records --from "$work/units.sqlite" --json >"$work/records.json"
[[ $(grep -o '"outcome":"success"' "$work/records.json" | wc -l) -eq 3 ]] ||
  fail "not three units updated: $(cat "$work/records.json")"
grep -q '^port=' "$work/data/kavflash/kavstation.conf" || fail "the choice was not kept"

# From the keyboard: the image typed, the ports added by name, Alt+S.
ports=()
sims=()
for n in 3 4 5; do
  kavsim_start "$bin/kavsim" "$work/sim$n.out" --expect "$work/image.kav" || fail "kavsim did not start"
  sims+=("$kavsim_pid")
  ports+=("$kavsim_port")
done
status=0
KAV_TEST_STATION_PORTS="${ports[*]}" KAV_TEST_STATION_IMAGE=$work/image.kav \
  KAV_TEST_STATION_RECORD=$work/keys.sqlite timeout 300 "$bin/stationui_qt_tests" \
  --gtest_filter='QtStationOnRealPorts.*' >"$work/keys.out" 2>&1 || status=$?
if ((status != 0)) || grep -q '\[  SKIPPED \]' "$work/keys.out"; then
  fail "the station from the keyboard failed or was skipped: $(cat "$work/keys.out")"
fi
for n in 0 1 2; do
  kavsim_stop "${sims[$n]}" || fail "kavsim $((n + 3)): the flash does not match: $(cat "$work/sim$((n + 3)).out")"
done
"$bin/kavflash" records --from "$work/keys.sqlite" --csv >"$work/keys.csv"
for port in "${ports[@]}"; do
  grep -q ",$port,.*,KAV60 V1.00,KAV60 V2.00,success," "$work/keys.csv" ||
    fail "$port's unit is not recorded as updated: $(cat "$work/keys.csv")"
done

# A script's start that cannot begin ends the program with the reason, not with a box.
printf 'no image' >"$work/broken.kav"
status=0
timeout 60 "$bin/kavstation" --image "$work/broken.kav" --port "${ports[0]}" --record "$work/units.sqlite" \
  --start --close-when-done >"$work/out" 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "exit $status for a refused image: $(cat "$work/out")"
grep -q "^kavstation: ファームウェアが読み込めません: .*broken.kav: " "$work/out" || fail "not told: $(cat "$work/out")"

# A usage error is told on the command line, before any window.
status=0
"$bin/kavstation" --port >"$work/out" 2>&1 || status=$?
[[ $status -eq 64 ]] || fail "exit $status for a usage error"
grep -q '^kavstation: --port needs a value$' "$work/out" || fail "not told: $(cat "$work/out")"
# kavstation's own lines are in the user's language, though its window speaks Japanese always.
LC_ALL=C "$bin/kavstation" --port >"$work/out" 2>&1 && fail "a usage error, yet exit 0"
grep -q '^kavstation: --port needs a value$' "$work/out" || fail "not in English: $(cat "$work/out")"
LC_ALL= LANG=ja_JP.UTF-8 "$bin/kavstation" --imgae x >"$work/out" 2>&1 && fail "a usage error, yet exit 0"
grep -q '^kavstation: --imgae というオプションはありません$' "$work/out" ||
  fail "not in Japanese: $(cat "$work/out")"
LC_ALL= LANG=ja_JP.UTF-8 "$bin/kavstation" --image x --job y >"$work/out" 2>&1 && fail "a usage error, yet exit 0"
grep -q '^kavstation: --image か --job のどちらか一方を指定してください$' "$work/out" &&
  grep -q '^使い方: kavstation ' "$work/out" || fail "not in Japanese: $(cat "$work/out")"
# --help and --version print without a display, before Qt looks for one.
version=$("$bin/kavflash" --version)
shown=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kavstation" --version) ||
  fail "--version failed without a display"
[[ $shown == "kavstation ${version#kavflash }" ]] || fail "--version says '$shown'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kavstation" --help >"$work/help" ||
  fail "--help failed without a display"
grep -q -- '--close-when-done' "$work/help" || fail "--help names not every option: $(cat "$work/help")"
# The help in the user's language, as kavflash's.
LC_ALL=C "$bin/kavstation" --help >"$work/help"
grep -q '^usage: kavstation ' "$work/help" && [[ -n $(english_left "$work/help") ]] ||
  fail "--help not in English: $(cat "$work/help")"
LC_ALL= LANG=ja_JP.UTF-8 "$bin/kavstation" --help >"$work/help"
grep -q '^使い方: kavstation ' "$work/help" && grep -q -- '^  --close-when-done  *すべてのポート' "$work/help" ||
  fail "--help not in Japanese: $(cat "$work/help")"
left=$(english_left "$work/help")
[[ -z $left ]] || fail "--help in English: $left"
echo "ok"
