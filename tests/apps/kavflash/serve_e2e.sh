#!/usr/bin/env bash
# kavflash serve over real HTTP: the statuses of bad requests, a token off loopback, and a
# client that never sends its request holding up no other.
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
grep -q s3cret "$work/serve.log" && fail "the token was logged"
kill -0 "$server" || fail "the server stopped"
echo "serve e2e: every request got its status"
