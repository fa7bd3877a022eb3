#!/usr/bin/env bash
# kavflash serve in a real browser, headless Chromium: the page loads with nothing said on its
# console, shows the figures and CSV of `kavflash records` for the same store, keeps a device's
# markup as text, and fetches its parts again in place when a unit is added.
# Usage: serve_browser.sh BIN_DIR [SHOT.png]   (with SHOT, also a picture of the page)
# Exits 77 (skipped) without chromium, unless KAV_REQUIRE_BROWSER=1.
set -euo pipefail
bin="$1"
shot="${2:-}"
work=$(mktemp -d)
[[ -n ${KAV_KEEP:-} ]] && echo "work: $work"
server=""
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; [[ -n ${KAV_KEEP:-} ]] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in chromium sqlite3 jq curl; do
  if ! command -v "$tool" >/dev/null; then
    [[ ${KAV_REQUIRE_BROWSER:-} == 1 ]] && fail "$tool is missing, and KAV_REQUIRE_BROWSER=1 forbids skipping"
    echo "SKIPPED: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done

# A store of 300 units over the last ten hours on two benches and four adapters, one of them
# missing acknowledgements, and one version line that holds markup; 150 unit serials, each
# tried twice, half of them from a job.
store="$work/units.sqlite"
"$bin/kavmkimage" --length 4096 "$work/kav60-v2.kav"
"$bin/kavflash" flash --port "$work/no-such-port" --record "$store" "$work/kav60-v2.kav" \
  >/dev/null 2>&1 || true
sqlite3 "$store" "
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)
INSERT INTO units (
 id, started_at, ended_at, host, pid, port, device, usb_vendor, usb_product, usb_serial,
 usb_location, image_file, image_size, image_sha256, image_type, image_model, image_base, model,
 version_before, version_after, outcome, error, reason, blocks, blocks_resent, probe_tries,
 missed_acks, duration_ms, program_version, unit_serial, job_name)
SELECT printf('%032x', i+1000),
 strftime('%Y-%m-%dT%H:%M:%S.000Z', 'now', '-' || (i*2) || ' minutes'),
 strftime('%Y-%m-%dT%H:%M:%S.000Z', 'now', '-' || (i*2-1) || ' minutes'),
 'bench' || (i%2+1), 4242, '/dev/ttyUSB' || (i%4), '/dev/ttyUSB' || (i%4), '0403', '6001',
 'FT' || (i%4) || 'AB', '1-1.' || (i%4), image_file, image_size, image_sha256, image_type,
 image_model, image_base, 'KAV60', 'KAV60 Ver1.00',
 CASE WHEN i=3 THEN 'KAV60 Ver2 <script>alert(1)</script><img src=x onerror=alert(2)>'
      ELSE 'KAV60 Ver2.00' END,
 CASE WHEN i%13=0 THEN 'failed' WHEN i%29=0 THEN 'cancelled' ELSE 'success' END,
 CASE WHEN i%13=0 THEN (CASE WHEN i%2=0 THEN 'ブートローダーが応答しません' ELSE 'COMポートが開けません' END)
      ELSE '' END,
 CASE WHEN i%13=0 THEN 'no answer' ELSE '' END, 16, 0, 1, CASE WHEN i%4=3 THEN 4 ELSE 0 END,
 60000, program_version, 'SN' || (i%150), CASE WHEN i%150<75 THEN 'job-a' ELSE '' END
FROM n, (SELECT * FROM units LIMIT 1);"

port=$((20000 + RANDOM % 20000))
"$bin/kavflash" serve --from "$store" --listen "127.0.0.1:$port" 2>"$work/serve.log" &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/kav.css" && break; sleep 0.1; done
page="http://127.0.0.1:$port/?since=2000-01-01"

browse() {  # browse BUDGET_MS OUT: the page's DOM after BUDGET_MS of the page's own time
  timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
    --enable-logging=stderr --v=0 --virtual-time-budget="$1" --dump-dom "$page" >"$2" 2>>"$work/chromium.log"
}

browse 3000 "$work/dom.html"
if grep -q 'CONSOLE' "$work/chromium.log"; then fail "the console: $(grep CONSOLE "$work/chromium.log")"; fi

# The units found are those that records --csv lists, its header aside.
units=$(("$("$bin/kavflash" records --from "$store" --csv --since 2000-01-01 | wc -l)" - 1))
grep -q "id=\"found\">$units<" "$work/dom.html" || fail "the page does not find $units units"
[[ $(curl -s "$page&x=" -o /dev/null -w '%{http_code}') == 400 ]] || fail "a wrong filter was taken"
cmp <(curl -s "http://127.0.0.1:$port/export.csv?since=2000-01-01") \
  <("$bin/kavflash" records --from "$store" --csv --since 2000-01-01) || fail "the CSV is not records --csv"

# Each adapter's row as records --summary has it, flagged alike.
"$bin/kavflash" records --from "$store" --summary --json >"$work/summary.json"
checked=0
while IFS=$'\t' read -r adapter count succeeded failed cancelled flagged; do
  row="<td>$adapter</td><td class=\"n\">$count</td><td class=\"n\">$succeeded</td><td class=\"n\">$failed</td><td class=\"n\">$cancelled</td>"
  [[ $flagged == true ]] && row="<tr class=\"trouble\">$row" || row="<tr>$row"
  grep -qF "$row" "$work/dom.html" || fail "no row $row"
  checked=$((checked + 1))
done < <(jq -r '.[] | select(.adapter) | [.adapter, .units, .succeeded, .failed, .cancelled, .flagged] | @tsv' "$work/summary.json")
((checked == 5)) || fail "$checked adapters, not 5"
grep -q '"flagged":true' "$work/summary.json" || fail "the fixture flags no adapter"

# Each bench's, adapter's and job's yields as records --summary has them, of the distinct serials.
checked=0
while IFS=$'\t' read -r of name count first final; do
  case $of in
    bench) shown=ベンチ ;;
    job) shown=ジョブ ;;
    *) shown=アダプタ ;;
  esac
  row=$(awk -v s="$shown" -v n="$name" -v c="$count" -v f="$first" -v l="$final" 'BEGIN {
    printf "<td>%s</td><td>%s</td><td class=\"n\">%s</td><td class=\"n\">%.1f%%</td><td class=\"n\">%.1f%%</td>", s, n, c, f * 100, l * 100 }')
  grep -qF "$row" "$work/dom.html" || fail "no yield row $row"
  checked=$((checked + 1))
done < <(jq -r '.[] | select(.yieldOf) | [.yieldOf, .name, .units, .firstPassYield, .finalYield] | @tsv' "$work/summary.json")
((checked == 7)) || fail "$checked yields, not 7"
grep -q 'id="serials">150<' "$work/dom.html" || fail "the page does not count 150 serials"
# The API's summary is records --summary's, yields and all, with a filter of the store's or not.
for filter in "since=2000-01-01:--since 2000-01-01" "job=job-a:--job job-a"; do
  # shellcheck disable=SC2086
  cmp <(curl -s "http://127.0.0.1:$port/api/summary?${filter%%:*}") \
    <("$bin/kavflash" records --from "$store" --summary --json ${filter#*:}) ||
    fail "the API's summary of ${filter%%:*} is not records --summary --json ${filter#*:}"
done

# Found by a unit's serial and by a job as records --unit and --job find them, in the same CSV.
for filter in "unit=sn7:--unit sn7" "job=job-a:--job job-a" "unit=SN7&job=job-a:--unit SN7 --job job-a"; do
  asked=${filter%%:*}
  # shellcheck disable=SC2086
  cmp <(curl -s "http://127.0.0.1:$port/export.csv?since=2000-01-01&$asked") \
    <("$bin/kavflash" records --from "$store" --csv --since 2000-01-01 ${filter#*:}) ||
    fail "the CSV of $asked is not that of records ${filter#*:}"
done
[[ $("$bin/kavflash" records --from "$store" --csv --since 2000-01-01 --unit sn7 | wc -l) == 3 ]] ||
  fail "the fixture does not try SN7 twice"

# The device's markup is text, and the page runs its own script alone.
grep -qF '&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;' "$work/dom.html" ||
  fail "the version line's markup is not shown as text"
[[ $(grep -o '<script' "$work/dom.html" | wc -l) == 1 ]] || fail "a script besides /kav.js"
grep -q '<img' "$work/dom.html" && fail "an img element from a version line"

# A unit added while the page is open shows without a reload: the page keeps fetching its parts.
(
  sleep 1.5
  sqlite3 "$store" "INSERT INTO units (id, started_at, ended_at, host, pid, port, device, usb_vendor, usb_product, usb_serial,
    usb_location, image_file, image_size, image_sha256, image_type, image_model, image_base, model,
    version_before, version_after, outcome, error, reason, blocks, blocks_resent, probe_tries,
    missed_acks, duration_ms, program_version)
    SELECT printf('%032x', 99999),
    strftime('%Y-%m-%dT%H:%M:%S.000Z', 'now'), '', host, pid, port, device, usb_vendor,
    usb_product, usb_serial, usb_location, image_file, image_size, image_sha256, image_type,
    image_model, image_base, model, version_before, 'KAV60 Ver9.99 added', 'success', '', '',
    blocks, blocks_resent, probe_tries, missed_acks, duration_ms, program_version
    FROM units WHERE id = printf('%032x', 1001)"
) &
adder=$!
browse 60000 "$work/later.html"
wait "$adder"
grep -q "id=\"found\">$((units + 1))<" "$work/later.html" || fail "the page did not show the added unit"
grep -q 'KAV60 Ver9.99 added' "$work/later.html" || fail "the added unit's version is not listed"
if grep -q 'CONSOLE' "$work/chromium.log"; then fail "the console: $(grep CONSOLE "$work/chromium.log")"; fi

if [[ -n $shot ]]; then
  timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
    --hide-scrollbars --window-size=1280,1800 --virtual-time-budget=3000 --screenshot="$shot" \
    "http://127.0.0.1:$port/" >/dev/null 2>&1
fi
echo "serve browser: the page shows the records' figures, markup as text, and new units in place"
