#!/usr/bin/env bash
# kavflash serve over real HTTP: loopback alone by default, the statuses of bad requests, a token
# off loopback, and a client that never sends its request holding up no other; the body limit,
# the read timeout and the pool of threads by what a client sees of them (scripts/lib/harness.sh,
# whose checks scripts/test-windows runs on kavflash.exe too).
# Usage: serve_e2e.sh BIN_DIR
set -euo pipefail
kavflash="$1/kavflash"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/harness.sh"
make_work

serve_listens_alone "$work/default.log" "$kavflash" serve --from "$work/units.sqlite"
serve_needs_token "$kavflash" serve --from "$work/units.sqlite"

printf 's3cret\n' >"$work/token"
serve_start "$work/serve.log" 127.0.0.1 "$kavflash" serve --from "$work/units.sqlite" \
  --token-file "$work/token"
# No store there yet: the records cannot be read.
serve_statuses s3cret "$serve_guarded"$'\n503 /api/units bearer'
serve_limits
serve_port_taken "$kavflash" serve --from "$work/units.sqlite"

grep -q s3cret "$work/serve.log" && fail "the token was logged"
kill -0 "$serve_pid" || fail "the server stopped"
echo "serve e2e: every request got its status; the 9th client behind 8 slow ones got its answer"
