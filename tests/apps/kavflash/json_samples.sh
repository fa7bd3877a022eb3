#!/usr/bin/env bash
# kavflash's JSON output, one sample run per mode, compared byte for byte with the run
# recorded in samples/MODE.jsonl. Progress lines depend on the clock, so each is checked
# for its exact form and then left out; so are the station's mean seconds per unit, and
# the work folder in port names. With --record, writes the sample instead.
# Usage: json_samples.sh BIN_DIR single|repeat|station [--record]
set -euo pipefail
bin=$1
mode=$2
record=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/harness.sh"
make_work

"$bin/kavmkimage" --model 60 --length 16384 "$work/image.kav"
case "$mode" in
  single)
    kavsim_start "$bin/kavsim" "$work/a.out" --expect "$work/image.kav" --link "$work/portA"
    timeout 120 "$bin/kavflash" flash --json --port "$work/portA" "$work/image.kav" >"$work/out" ||
      fail "kavflash failed: $(cat "$work/out")"
    ;;
  repeat)
    kavsim_start "$bin/kavsim" "$work/a.out" --expect "$work/image.kav" --link "$work/portA"
    printf '\nq\n' | timeout 120 "$bin/kavflash" flash --json --repeat --port "$work/portA" \
      "$work/image.kav" >"$work/out" 2>/dev/null || fail "kavflash failed: $(cat "$work/out")"
    ;;
  station)
    kavsim_start "$bin/kavsim" "$work/a.out" --expect "$work/image.kav" --link "$work/portA"
    kavsim_start "$bin/kavsim" "$work/b.out" --expect "$work/image.kav" --link "$work/portB"
    timeout 120 "$bin/kavflash" flash --json --port "$work/portA" --port "$work/portB" \
      "$work/image.kav" >"$work/out" || fail "kavflash failed: $(cat "$work/out")"
    # The ports' runs go side by side: each port's lines keep their order, not the two together.
    sort -s -t, -k1,1 "$work/out" >"$work/sorted"
    mv "$work/sorted" "$work/out"
    ;;
  *) fail "no mode $mode" ;;
esac

progress='^\{("port":"[^"]*",)?"event":"progress","percent":(0|[1-9][0-9]?|100)\}$'
if grep '"progress"' "$work/out" | grep -v -E "$progress"; then
  fail "a progress line out of form"
fi
grep -v -E "$progress" "$work/out" | sed -e "s|$work|WORK|g" \
  -e 's/"meanSeconds":[0-9.e+-]*/"meanSeconds":0/g' >"$work/shown"

sample="$here/samples/$mode.jsonl"
if [[ $record == --record ]]; then
  cp "$work/shown" "$sample"
  echo "recorded $sample"
  exit 0
fi
diff -u "$sample" "$work/shown" || fail "the $mode run's JSON differs from $sample"
echo "PASS: the $mode run's JSON matches $sample"
