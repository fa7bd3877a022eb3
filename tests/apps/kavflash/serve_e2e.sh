#!/usr/bin/env bash
# kavflash serve over real HTTP: the statuses of bad requests, a token off loopback, and a
# client that never sends its request holding up no other; the body limit, the read timeout
# and the pool of threads by what a client sees of them.
# Usage: serve_e2e.sh BIN_DIR
set -euo pipefail
kavflash="$1/kavflash"
work=$(mktemp -d)
server=""
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A port of its own: one from the loopback range that nothing else here listens on.
port=$((20000 + RANDOM % 20000))
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@"; }

if "$kavflash" serve --from "$work/units.sqlite" --listen "0.0.0.0:$port" 2>"$work/err"; then
  fail "listened on every address without a token"
else
  [[ $? == 64 ]] || fail "exit code $? for a missing token"
fi
grep -q -- '--token-file' "$work/err" || fail "no word of --token-file: $(cat "$work/err")"

printf 's3cret\n' >"$work/token"
"$kavflash" serve --from "$work/units.sqlite" --listen "127.0.0.1:$port" --token-file "$work/token" \
  2>"$work/serve.log" &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/kav.css" && break; sleep 0.1; done
base="http://127.0.0.1:$port"

# A client that connects and sends nothing.
exec 3<>"/dev/tcp/127.0.0.1/$port"

long=$(head -c 20000 /dev/zero | tr '\0' a)
while read -r want path auth; do
  args=()
  [[ $auth == bearer ]] && args=(-H "Authorization: Bearer s3cret")
  [[ $auth == cookie ]] && args=(-H "Cookie: kav_token=s3cret")
  [[ $auth == wrong ]] && args=(-H "Authorization: Bearer s3cre")
  got=$(status "${args[@]}" "$base${path//LONG/$long}")
  [[ $got == "$want" ]] || fail "$path ($auth): $got, not $want"
done <<'TABLE'
401 /api/units none
401 /api/units wrong
401 / none
200 /kav.js none
200 / cookie
503 /api/units bearer
400 /api/units?outcome=fine bearer
400 /api/units?since=yesterday bearer
404 /nothing bearer
414 /api/units?image=LONG bearer
303 /?token=s3cret none
TABLE
exec 3>&-

# A login form of 4096 bytes is read (and its token found wrong); one byte more is refused.
for size_want in 4096:401 4097:413; do
  body="token=$(head -c $((${size_want%:*} - 6)) /dev/zero | tr '\0' a)"
  got=$(status --data-binary "$body" -H 'Content-Type: application/x-www-form-urlencoded' "$base/login")
  [[ $got == "${size_want#*:}" ]] || fail "a body of ${size_want%:*} bytes: $got, not ${size_want#*:}"
done

# A client that begins a request and never ends it is told 400 when 5 s pass without a byte.
slowly() { exec {fd}<>"/dev/tcp/127.0.0.1/$port"; printf 'GET /kav.css HTTP/1.1\r\nHost: x\r\n' >&"$fd"; }
since() { echo $((($(date +%s%N) - $1) / 1000000)); }
first=$(date +%s%N)
slowly
IFS= read -r -t 20 line <&"$fd" || fail "a slow client was never let go"
waited=$(since "$first")
[[ $line == "HTTP/1.1 400"* ]] || fail "a slow client was told $line"
((waited >= 4500 && waited <= 5800)) || fail "a slow client was let go after $waited ms, not 5000"
exec {fd}>&-

# Each such client holds one of the 8 threads, also for the 5 s a connection is kept alive after
# its 400: with 7, others are answered at once; with 8, the next is answered when they are let go.
slow=()
first=$(date +%s%N)
for _ in $(seq 7); do slowly; slow+=("$fd"); done
sleep 0.5
[[ $(status --max-time 2 "$base/kav.js") == 200 ]] || fail "7 slow clients held up another"
slowly
slow+=("$fd")
sleep 0.5
[[ $(status --max-time 20 "$base/kav.js") == 200 ]] || fail "a client behind 8 slow ones got no answer"
waited=$(since "$first")
((waited >= 9500 && waited <= 11500)) || fail "behind 8 slow clients, answered after $waited ms, not 10000"
for fd in "${slow[@]}"; do exec {fd}>&-; done

grep -q s3cret "$work/serve.log" && fail "the token was logged"
kill -0 "$server" || fail "the server stopped"
echo "serve e2e: every request got its status; the 9th client behind 8 slow ones got its answer"
