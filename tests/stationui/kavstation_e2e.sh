#!/usr/bin/env bash
# kavstation on Qt's offscreen platform against three kavsims on pseudo-terminals: started
# from its command line, it updates every unit, records each and closes when done.
# Usage: kavstation_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/../../scripts/lib/harness.sh"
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

# A usage error is told on the command line, before any window.
status=0
"$bin/kavstation" --port >"$work/out" 2>&1 || status=$?
[[ $status -eq 64 ]] || fail "exit $status for a usage error"
grep -q '^kavstation: --port needs a value$' "$work/out" || fail "not told: $(cat "$work/out")"
# --help and --version print without a display, before Qt looks for one.
version=$("$bin/kavflash" --version)
shown=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kavstation" --version) ||
  fail "--version failed without a display"
[[ $shown == "kavstation ${version#kavflash }" ]] || fail "--version says '$shown'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kavstation" --help >"$work/help" ||
  fail "--help failed without a display"
grep -q -- '--close-when-done' "$work/help" || fail "--help names not every option: $(cat "$work/help")"
echo "ok"
