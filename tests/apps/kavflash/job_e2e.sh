#!/usr/bin/env bash
# Production jobs, signed with Debian's minisign, against kavsims on real pseudo-terminals.
# Usage: job_e2e.sh BIN_DIR CASE
set -euo pipefail
bin=$1
case_name=$2
source "$(dirname "$0")/../../../scripts/lib/harness.sh"
make_work
command -v minisign >/dev/null || fail "no minisign: scripts/setup installs it"

export KAVFLASH_CONFIG_DIR=$work/trust
mkdir -p "$work/trust/trusted-keys" "$work/release" "$work/keys"
minisign -G -W -p "$work/keys/release.pub" -s "$work/keys/release.key" </dev/null >/dev/null
minisign -G -W -p "$work/keys/stranger.pub" -s "$work/keys/stranger.key" </dev/null >/dev/null
cp "$work/keys/release.pub" "$work/trust/trusted-keys/"
key_id=$(head -n 1 "$work/keys/release.pub" | awk '{print $NF}')
"$bin/kavmkimage" --model 60 --length 16384 "$work/release/kav60.kav" >/dev/null
digest=$(sha256sum "$work/release/kav60.kav" | cut -d' ' -f1)

# job NAME [KEY] [MEMBERS]: writes release/NAME.kavjob for kav60.kav and signs it with KEY.
job() {
  local name=$1 key=${2:-release} members=${3:-}
  printf '{"name":"KAV60 V2.00 量産","image":"kav60.kav","sha256":"%s"%s}\n' "$digest" "$members" \
    >"$work/release/$name.kavjob"
  minisign -S -s "$work/keys/$key.key" -m "$work/release/$name.kavjob" \
    -t "released by engineering" </dev/null >/dev/null
}

sims=()
ports=()
# start_sim [kavsim options...]: one more device; what it hears goes into sim.N.log.
start_sim() {
  local n=${#sims[@]}
  kavsim_start "$bin/kavsim" "$work/sim$n.out" --expect "$work/release/kav60.kav" \
    --log "$work/sim$n.log" "$@" || fail "kavsim did not start"
  sims+=("$kavsim_pid")
  ports+=("$kavsim_port")
}

# heard_nothing: no simulated device has heard a byte (a fixture's unit is placed at start).
heard_nothing() {
  local n
  for ((n = 0; n < ${#sims[@]}; n++)); do
    ! grep -v '"event":"placed"' "$work/sim$n.log" ||
      fail "kavsim $n heard: $(head -n 3 "$work/sim$n.log")"
  done
}

# refused_everywhere JOB_OR_IMAGE REASON [--job]: every mode exits 5 saying REASON, before any
# port is opened.
refused_everywhere() {
  local file=$1 reason=$2
  shift 2
  local mode status
  for mode in single repeat continuous station; do
    local options=(--port "${ports[0]}")
    case $mode in
      repeat) options+=(--repeat) ;;
      continuous) options+=(--continuous) ;;
      station) options=(--port "${ports[0]}" --port "${ports[1]}" --port "${ports[2]}") ;;
    esac
    status=0
    timeout 60 "$bin/kavflash" flash "${options[@]}" "$@" "$file" </dev/null >"$work/out" \
      2>"$work/err" || status=$?
    [[ $status -eq 5 ]] || fail "$mode: exit $status, expected 5: $(cat "$work/err")"
    grep -qF -- "$reason" "$work/err" || fail "$mode: not told '$reason': $(cat "$work/err")"
  done
  heard_nothing
}

case "$case_name" in
  check)
    job kav60
    status=0
    "$bin/kavflash" job check "$work/release/kav60.kavjob" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] || fail "exit $status: $(cat "$work/err")"
    while IFS='|' read -r label value; do
      line=$(printf '%-17s%s' "$label:" "$value")
      grep -qxF -- "$line" "$work/out" || fail "no line '$line': $(cat "$work/out")"
    done <<LINES
job|KAV60 V2.00 量産
image|$work/release/kav60.kav
model|KAV60 (model code 60)
size|16400 bytes
speed|normal
signed by|key $key_id
trusted comment|released by engineering
LINES
    # minisign itself agrees.
    minisign -V -q -p "$work/keys/release.pub" -m "$work/release/kav60.kavjob" ||
      fail "minisign does not verify the job"
    ;;
  refusals)
    start_sim
    start_sim
    start_sim
    good=$work/release/kav60.kavjob
    while IFS='|' read -r what reason; do
      job kav60
      job other stranger
      job another
      case $what in
        image-byte)
          cp "$work/release/kav60.kav" "$work/kept.kav"
          printf '\x55' | dd of="$work/release/kav60.kav" bs=1 seek=4000 conv=notrunc 2>/dev/null
          ;;
        manifest-changed) sed -i 's/量産/試作/' "$good" ;;
        untrusted) cp "$work/release/other.kavjob.minisig" "$good.minisig" ;;
        unsigned) rm "$good.minisig" ;;
        other-manifest)
          printf '{"name":"KAV60 V1.00","image":"kav60.kav","sha256":"%s"}\n' "$digest" \
            >"$work/release/another.kavjob"
          minisign -S -s "$work/keys/release.key" -m "$work/release/another.kavjob" </dev/null >/dev/null
          cp "$work/release/another.kavjob.minisig" "$good.minisig"
          ;;
        unknown-key) job kav60 release ',"baud":115200' ;;
      esac
      status=0
      "$bin/kavflash" job check "$good" >"$work/out" 2>"$work/err" || status=$?
      [[ $status -eq 5 ]] || fail "$what: job check exit $status"
      grep -qF -- "$reason" "$work/err" || fail "$what: not told '$reason': $(cat "$work/err")"
      refused_everywhere "$good" "$reason" --job
      [[ $what != image-byte ]] || cp "$work/kept.kav" "$work/release/kav60.kav"
    done <<'CASES'
image-byte|is not the one the job was signed with
manifest-changed|the signature does not match the manifest
untrusted|which this bench does not trust
unsigned|the job has no signature
other-manifest|the signature does not match the manifest
unknown-key|the manifest has an unknown key "baud"
CASES
    ;;
  production)
    start_sim
    start_sim
    start_sim
    touch "$work/trust/production"
    refused_everywhere "$work/release/kav60.kav" "production mode"
    # A job still goes.
    job kav60
    timeout 120 "$bin/kavflash" flash --json --port "${ports[0]}" --job "$work/release/kav60.kavjob" \
      >"$work/out" 2>"$work/err" || fail "the job did not run: $(cat "$work/err")"
    tail -n 1 "$work/out" | grep -q '"outcome":"success"' || fail "$(tail -n 1 "$work/out")"
    ;;
  station)
    # Three ports run a job; every row carries it.
    start_sim
    start_sim
    start_sim
    job kav60 release ',"versionAfter":"KAV60 V2.00"'
    manifest_digest=$(sha256sum "$work/release/kav60.kavjob" | cut -d' ' -f1)
    timeout 180 "$bin/kavflash" flash --json --record "$work/units.db" --port "${ports[0]}" \
      --port "${ports[1]}" --port "${ports[2]}" --job "$work/release/kav60.kavjob" \
      >"$work/out" 2>"$work/err" || fail "station: $(cat "$work/err")"
    [[ $(grep -c '"outcome":"success"' "$work/out") -eq 3 ]] || fail "$(cat "$work/out")"
    for n in 0 1 2; do kavsim_stop "${sims[$n]}" || fail "kavsim $n: flash does not match"; done
    "$bin/kavflash" records --from "$work/units.db" --json >"$work/records.json"
    [[ $(jq length "$work/records.json") == 3 ]] || fail "$(cat "$work/records.json")"
    [[ $(jq -r '[.[] | select(.jobName == "KAV60 V2.00 量産" and .jobSha256 == "'"$manifest_digest"'" and .jobKey == "'"$key_id"'")] | length' "$work/records.json") == 3 ]] ||
      fail "rows without the job: $(cat "$work/records.json")"
    "$bin/kavflash" records --from "$work/units.db" --json --job "KAV60 V2.00 量産" >"$work/job.json"
    [[ $(jq length "$work/job.json") == 3 ]] || fail "--job: $(cat "$work/job.json")"
    "$bin/kavflash" records --from "$work/units.db" --json --job "KAV60" >"$work/none.json"
    [[ $(jq length "$work/none.json") == 0 ]] || fail "--job matched a part: $(cat "$work/none.json")"
    ;;
  modes)
    # --repeat and --continuous run the job too, every unit recorded with it.
    job kav60
    start_sim
    printf 'q\n' | timeout 120 "$bin/kavflash" flash --json --repeat --record "$work/units.db" \
      --port "${ports[0]}" --job "$work/release/kav60.kavjob" >"$work/out" 2>"$work/err" ||
      fail "--repeat: $(cat "$work/err")"
    grep -q '"outcome":"success"' "$work/out" || fail "--repeat: $(cat "$work/out")"
    kavsim_stop "${sims[0]}" || fail "--repeat: the flash does not match"
    start_sim --units 2 --remove-after 3000 --absent 3000
    timeout 180 "$bin/kavflash" flash --json --continuous --record "$work/units.db" \
      --port "${ports[1]}" --job "$work/release/kav60.kavjob" >"$work/out" 2>"$work/err" &
    flasher=$!
    wait_lines 2 '"outcome":"success"' "$work/out" 120
    wait_lines 3 '"state":"waiting"' "$work/out"
    kill -INT "$flasher"
    wait "$flasher" || fail "--continuous: exit $?: $(cat "$work/err")"
    kavsim_stop "${sims[1]}" || fail "--continuous: a flash does not match"
    "$bin/kavflash" records --from "$work/units.db" --json --job "KAV60 V2.00 量産" >"$work/records.json"
    [[ $(jq '[.[] | select(.outcome == "success" and .jobKey == "'"$key_id"'")] | length' \
      "$work/records.json") == 3 ]] || fail "not three units of the job: $(cat "$work/records.json")"
    ;;
  version)
    # A unit that ends with another version than the job's fails, and is recorded so.
    start_sim --new-version "KAV60 V1.50"
    job kav60 release ',"versionAfter":"KAV60 V2.00"'
    status=0
    timeout 120 "$bin/kavflash" flash --json --record "$work/units.db" --port "${ports[0]}" \
      --job "$work/release/kav60.kavjob" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 1 ]] || fail "exit $status, expected 1: $(cat "$work/err")"
    result=$(tail -n 1 "$work/out")
    grep -q '"outcome":"failed","error":"更新後のバージョンが指定と異なります"' <<<"$result" ||
      fail "$result"
    grep -qF 'the unit reports the version \"KAV60 V1.50\", the job wants \"KAV60 V2.00\"' <<<"$result" ||
      fail "no reason: $result"
    grep -qF 'the unit reports the version "KAV60 V1.50"' "$work/err" || fail "not on stderr"
    "$bin/kavflash" records --from "$work/units.db" --json >"$work/records.json"
    [[ $(jq -r '.[0].outcome' "$work/records.json") == failed ]] || fail "$(cat "$work/records.json")"
    jq -r '.[0].reason' "$work/records.json" | grep -qF '"KAV60 V1.50", the job wants "KAV60 V2.00"' ||
      fail "$(cat "$work/records.json")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
