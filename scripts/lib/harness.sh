# The harness that every script and end-to-end test of this project shares; source it.
#
#   step TEXT                          a heading
#   fail TEXT                          "FAIL: TEXT" on stderr (and into the file $fail_note names,
#                                      when set); exits 1
#   at_exit COMMAND                    runs COMMAND when this shell exits, the last one given first
#   make_work                          sets work to a fresh folder, removed on exit after every
#                                      process this shell started in the background has ended
#   poll SECONDS COMMAND...            runs COMMAND until it succeeds; returns 1 after SECONDS
#   wait_until SECONDS WHAT COMMAND... the same, and fails naming WHAT when the time runs out
#   wait_for PATTERN FILE [SECONDS]    a line matching PATTERN (grep) in FILE, 60 s at most
#   wait_lines N PATTERN FILE [SECONDS] at least N such lines
#   wait_text TEXT FILE [SECONDS]      TEXT in FILE, looked for without starting a process
#   wait_exit PID SECONDS WHAT         waits for child PID to end; returns its status
#   kavsim_start, kavsim_stop, kavsim_stop_all     a simulated device on a pseudo-terminal
#   pg_start, pg_stop                  a PostgreSQL server of the script's own
#   engine_store ENGINE                sets store to a record file in $work (sqlite) or the
#                                      database of a server started now (postgresql)
#   xvfb_start                         a virtual X server; sets DISPLAY
#   wine_prefix DIR                    a fresh Wine prefix in DIR; sets WINEPREFIX
#   english_left FILE                  the lines of a Japanese --help that still read English
#   skip_windows WHAT REASON           skips a Windows check, unless KAV_REQUIRE_WINDOWS=1
#   serve_start, serve_listens_alone, serve_needs_token, serve_statuses, serve_limits,
#   serve_agrees
#                                      kavflash serve over real HTTP, on any build of it
#
# Waits look at states (a line in a file, a process gone), never at the clock alone: a busy
# machine makes them slower, not wrong. Each is bounded and says what it waited for.

step() { printf '\n=== %s ===\n' "$*"; }

fail() {
  echo "FAIL: $*" >&2
  [[ -z ${fail_note:-} ]] || echo "$*" >"$fail_note"
  exit 1
}

# --- Clean-up on exit ---------------------------------------------------------------------------

# Handlers belong to the shell that gave them: a subshell inherits the list but must not run
# its parent's.
_exit_handlers=()
_exit_trap_pid=
at_exit() {
  _exit_handlers+=("$BASHPID $1")
  if [[ $_exit_trap_pid != "$BASHPID" ]]; then
    trap _harness_exit EXIT
    _exit_trap_pid=$BASHPID
  fi
}
_harness_exit() {
  local status=$? i entry
  for ((i = ${#_exit_handlers[@]} - 1; i >= 0; i--)); do
    entry=${_exit_handlers[i]}
    [[ ${entry%% *} == "$BASHPID" ]] && eval "${entry#* }"
  done
  return $status
}

# end_jobs: ends whatever this shell still runs in the background (a program a failed case
# left running) and waits for it.
end_jobs() {
  local pids
  pids=$(jobs -p)
  [[ -z $pids ]] && return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  wait 2>/dev/null || true
}

make_work() {
  work=$(mktemp -d)
  at_exit "end_jobs; rm -rf '$work'"
}

# --- Bounded waits ------------------------------------------------------------------------------

# now_us: microseconds since the epoch, whatever the locale's decimal mark.
now_us() { echo "${EPOCHREALTIME//[^0-9]/}"; }

# nap SECONDS: sleeps without starting a process (a read from a pipe that never has data).
_nap_fd=
nap() {
  [[ -n $_nap_fd ]] || exec {_nap_fd}<> <(:)
  read -rt "$1" -u "$_nap_fd" || true
}

poll() {
  local deadline=$((${EPOCHREALTIME//[^0-9]/} + $1 * 1000000))
  shift
  until "$@"; do
    ((${EPOCHREALTIME//[^0-9]/} < deadline)) || return 1
    nap 0.05
  done
}

wait_until() {
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "waited $seconds s for $what"
}

# _lines_at_least N PATTERN FILE
_lines_at_least() {
  local count
  count=$(grep -c -- "$2" "$3" 2>/dev/null) || true
  ((${count:-0} >= $1))
}

wait_for() {
  local seconds=${3:-60}
  poll "$seconds" grep -q -- "$1" "$2" 2>/dev/null ||
    fail "waited $seconds s for '$1' in $2: $(cat "$2" 2>/dev/null)"
}

wait_lines() {
  local seconds=${4:-60}
  poll "$seconds" _lines_at_least "$1" "$2" "$3" ||
    fail "waited $seconds s for $1 lines with '$2' in $3: $(cat "$3" 2>/dev/null)"
}

# For a step that must follow at once, as a signal that must come while the program is still
# in the state that the text tells: on a busy machine, starting a process per look can take
# longer than the state lasts.
_holds() {
  local text=
  [[ -r $2 ]] && IFS= read -r -d '' text <"$2"
  [[ $text == *"$1"* ]]
}
wait_text() {
  local seconds=${3:-60}
  local deadline=$((${EPOCHREALTIME//[^0-9]/} + seconds * 1000000))
  until _holds "$1" "$2"; do
    ((${EPOCHREALTIME//[^0-9]/} < deadline)) || fail "waited $seconds s for '$1' in $2: $(cat "$2" 2>/dev/null)"
    nap 0.01
  done
}

_gone() { ! kill -0 "$1" 2>/dev/null; }

wait_exit() {
  poll "$2" _gone "$1" || fail "waited $2 s for $3 to end"
  local status=0
  wait "$1" || status=$?
  return $status
}

# --- kavsim -------------------------------------------------------------------------------------

kavsim_pids=()
_kavsim_exit_pid=

# kavsim_start PROGRAM OUT [kavsim options...]: starts PROGRAM (a kavsim) in the background
# with its output in OUT and its errors in OUT.err, and waits up to 30 s for the terminal it
# serves. Sets kavsim_port to that terminal and kavsim_pid to the process; when no terminal
# came, ends that kavsim and returns 1 with its errors on stderr.
kavsim_start() {
  local program=$1 out=$2
  shift 2
  if [[ $_kavsim_exit_pid != "$BASHPID" ]]; then
    at_exit kavsim_stop_all
    _kavsim_exit_pid=$BASHPID
  fi
  # Emptied here, not by the child's redirection: until the child runs, the poll would read
  # the terminal of a kavsim before it, whose number another program may have been given.
  : >"$out"
  "$program" "$@" >"$out" 2>"$out.err" &
  kavsim_pid=$!
  kavsim_pids+=("$kavsim_pid")
  kavsim_port=
  if poll 30 _kavsim_serves "$out"; then
    kavsim_port=$(head -n 1 "$out")
    return 0
  fi
  kavsim_stop "$kavsim_pid" || true
  echo "kavsim gave no terminal: $(cat "$out.err" 2>/dev/null)" >&2
  return 1
}
# _kavsim_serves OUT: its first line names a terminal that is there; stops the poll when
# kavsim has ended.
_kavsim_serves() {
  local port
  [[ -s $1 ]] && port=$(head -n 1 "$1") && [[ -e $port ]] && return 0
  kill -0 "$kavsim_pid" 2>/dev/null || return 0
  return 1
}

# kavsim_stop PID: ends that kavsim and returns its verdict on the flash (0: it matches the
# image of --expect, or there was none to compare).
kavsim_stop() {
  kill -TERM "$1" 2>/dev/null || true
  local status=0
  wait "$1" 2>/dev/null || status=$?
  # Its number is free again: the exit handler must not signal whoever gets it next.
  local pid kept=()
  for pid in "${kavsim_pids[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  kavsim_pids=("${kept[@]}")
  return $status
}

# kavsim_stop_all: ends every kavsim this shell started.
kavsim_stop_all() {
  local pid
  for pid in "${kavsim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${kavsim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  kavsim_pids=()
}

# --- PostgreSQL ---------------------------------------------------------------------------------
# A server of the script's own, in a folder of its own, listening on a unix socket there and,
# when asked, on 127.0.0.1 (libpq under Wine reaches no unix socket of the host): nothing of
# the machine's own server is used or touched. The socket trusts its users; over TCP only the
# password of the user kav lets in (SCRAM). PostgreSQL refuses to run as root: as root its
# programs run as the user postgres, which the Debian package postgresql makes.

pg_dir=
pg_url=
pg_port=5432
pg_tcp_url=
pg_password=

# pg_run PROGRAM ARGS...: one of the server's programs, as the user that may run it.
pg_run() {
  local program=$1
  shift
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [[ -x $bin/$program ]] || {
    echo "no $program under /usr/lib/postgresql: install the Debian package postgresql" >&2
    return 1
  }
  if ((EUID == 0)); then
    runuser -u postgres -- "$bin/$program" "$@"
  else
    "$bin/$program" "$@"
  fi
}

# engine_store ENGINE: the store of an end-to-end case on ENGINE, in $work.
engine_store() {
  if [[ $1 == postgresql ]]; then
    pg_start "$work/pg" || fail "no PostgreSQL server"
    store=$pg_url
  else
    store=$work/units.sqlite
  fi
}

# pg_start DIR [tcp]: starts the server whose data is in DIR, made on first use, with a
# database "kav" of the user "kav"; waits until it takes connections (pg_ctl -w, 60 s at most).
# Sets pg_url to postgresql://kav@/kav?host=...; the server is stopped on exit. With "tcp" it
# listens on 127.0.0.1 too, at a free port that it keeps when started again, and sets
# pg_tcp_url to postgresql://kav@127.0.0.1:PORT/kav and pg_password to kav's password.
pg_start() {
  pg_dir=$1
  local tcp=${2:-}
  if [[ ! -d $pg_dir/data ]]; then
    mkdir -p "$pg_dir"
    ((EUID == 0)) && chown postgres: "$pg_dir"
    pg_password=$(od -An -N 16 -t x1 /dev/urandom | tr -d ' \n')
    local pwfile=$pg_dir/password
    (umask 077 && echo "$pg_password" >"$pwfile")
    ((EUID == 0)) && chown postgres: "$pwfile"
    pg_run initdb -D "$pg_dir/data" -U kav --auth-local=trust --auth-host=scram-sha-256 \
      --pwfile="$pwfile" -E UTF8 --locale=C.UTF-8 --no-sync >"$pg_dir/initdb.log" 2>&1 || {
      cat "$pg_dir/initdb.log" >&2
      return 1
    }
    rm -f "$pwfile"
    local made=1
    at_exit 'pg_stop || true'
  fi
  local listen= logged started= _
  for _ in 1 2 3 4 5; do
    if [[ -n $tcp ]]; then
      listen=127.0.0.1
      [[ -n $pg_tcp_url ]] || pg_port=$((20000 + RANDOM % 20000))
    fi
    logged=$(cat "$pg_dir/server.log" 2>/dev/null | wc -l)
    if pg_run pg_ctl -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
      -o "-c listen_addresses=$listen -c fsync=off -k $pg_dir -p $pg_port" start >/dev/null; then
      started=1
      break
    fi
    # Something else took the port meanwhile: another one, unless the port is one kept.
    [[ -n $tcp && -z $pg_tcp_url ]] || break
    [[ $(tail -n "+$((logged + 1))" "$pg_dir/server.log") == *"could not bind"* ]] || break
  done
  [[ -n $started ]] || {
    cat "$pg_dir/server.log" >&2
    return 1
  }
  if [[ -n ${made:-} ]]; then
    pg_run createdb -h "$pg_dir" -p "$pg_port" -U kav kav || return 1
  fi
  pg_url="postgresql://kav@/kav?host=$pg_dir&port=$pg_port"
  [[ -z $tcp ]] || pg_tcp_url="postgresql://kav@127.0.0.1:$pg_port/kav"
}

# pg_stop: stops the server that pg_start started, if it runs.
pg_stop() {
  [[ -n $pg_dir && -f $pg_dir/data/postmaster.pid ]] || return 0
  pg_run pg_ctl -D "$pg_dir/data" -w -t 60 -m fast stop >/dev/null
}

# --- X and Wine ---------------------------------------------------------------------------------

# xvfb_start: a virtual X server of 1920 x 1080 on a display number it picks itself, ended on
# exit; sets DISPLAY. A smaller screen would have Wine narrow a console window with a Japanese
# font below its 80 columns.
xvfb_start() {
  local dir
  dir=$(mktemp -d)
  # Xvfb writes its display number to the descriptor it is given once it takes clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  at_exit "kill -TERM $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; rm -rf '$dir'"
  poll 30 test -s "$dir/display" || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$dir/display")"
}

# wine_prefix DIR: a fresh Wine prefix in DIR (wineboot, without a display), its server
# ended on exit, as a Japanese Windows: code page 932, Japanese locale and language. Wine
# takes those from the locale of its programs: ja_JP.UTF-8, made beside DIR from Debian's
# locale sources (the package locales) without touching the system's locales. Exports
# WINEPREFIX, that locale for LC_CTYPE and LC_MESSAGES, and quiets Wine.
wine_prefix() {
  mkdir -p "$1.locale"
  localedef -i ja_JP -f UTF-8 "$1.locale/ja_JP.UTF-8" >"$1.localedef.log" 2>&1 ||
    fail "no Japanese locale for Wine: $(cat "$1.localedef.log")"
  unset LC_ALL
  # Bash itself looks for the locale in the old LOCPATH and warns; its programs find it.
  export LOCPATH=$1.locale LC_CTYPE=ja_JP.UTF-8 LC_MESSAGES=ja_JP.UTF-8 2>/dev/null
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset WAYLAND_DISPLAY
  at_exit "WINEPREFIX='$1' wineserver -k 2>/dev/null || true"
  # Wine's server keeps the output of the program that started it; it goes to the log.
  (unset DISPLAY && wineboot -i) >"$1.wineboot.log" 2>&1 ||
    fail "wineboot could not make a prefix: $(cat "$1.wineboot.log")"
}

# --- Help texts ---------------------------------------------------------------------------------

# Three English words in a row, or a heading of one: a description or a heading left in
# English. The usage line is not looked at: it names the program and its subcommands.
english_left() {
  grep -vE '^(使い方|[Uu]sage):' "$1" | grep -E '[A-Za-z]{2,} [A-Za-z]{2,} [A-Za-z]{2,}|^[A-Z][a-z]+:$' || true
}

# --- Skipping the Windows leg -------------------------------------------------------------------
# CI exports KAV_REQUIRE_WINDOWS=1: there a missing tool fails the run, so that CI cannot pass
# with the Windows leg left out. Elsewhere the check is skipped with its reason, which is also
# added to the file that KAV_SKIP_NOTE names, if any, for scripts/test's last line.

# skip_windows WHAT REASON: returns when WHAT may be skipped; exits 1 when it is required.
skip_windows() {
  if [[ ${KAV_REQUIRE_WINDOWS:-} == 1 ]]; then
    echo "FAIL: $1 cannot run ($2), and KAV_REQUIRE_WINDOWS=1 forbids skipping it" >&2
    exit 1
  fi
  printf '\n=== %s SKIPPED: %s ===\n' "$1" "$2"
  if [[ -n ${KAV_SKIP_NOTE:-} ]]; then echo "$2" >>"$KAV_SKIP_NOTE"; fi
}

# --- kavflash serve ----------------------------------------------------------------------------
# What every build's server must hold, seen as a client sees it: curl, and bash's own sockets for
# clients that send too little. The command given is the program and its options but --listen
# (kavflash serve --from ..., or wine kavflash.exe serve ...).

serve_pid=
serve_port=
serve_base=

# http_status CURL_ARGS...: the HTTP status of one request, 5 s at most.
http_status() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$@"; }

# serve_start LOG HOST COMMAND...: starts COMMAND --listen HOST:PORT in the background, its
# output in LOG, at a port of the loopback range picked here, and waits up to 60 s until it
# answers on 127.0.0.1. Sets serve_pid, serve_port and serve_base; the server is ended on exit.
serve_start() {
  local log=$1 host=$2
  shift 2
  serve_port=$((20000 + RANDOM % 20000))
  serve_base=http://127.0.0.1:$serve_port
  "$@" --listen "$host:$serve_port" >"$log" 2>&1 &
  serve_pid=$!
  at_exit "kill $serve_pid 2>/dev/null || true"
  poll 60 _serve_up "$log" || fail "the server on $host:$serve_port did not answer: $(cat "$log")"
}
_serve_up() {
  kill -0 "$serve_pid" 2>/dev/null || fail "the server ended before it answered: $(cat "$1")"
  curl -s -o /dev/null --max-time 2 "$serve_base/kav.css"
}

# serve_needs_token COMMAND...: COMMAND on every address without a token refuses to start,
# with exit code 64 and a word of --token-file.
serve_needs_token() {
  local status=0 said
  said=$(timeout 60 "$@" --listen "0.0.0.0:$((20000 + RANDOM % 20000))" 2>&1) || status=$?
  ((status == 64)) || fail "without a token on every address, exit code $status, not 64: $said"
  [[ $said == *--token-file* ]] || fail "no word of --token-file: $said"
}

# serve_listens_alone LOG COMMAND...: COMMAND without --listen serves on 127.0.0.1:8080 and on no
# other address of the machine; or, when something else has that port, says it cannot listen
# there. Its output goes to LOG; it is ended here.
serve_listens_alone() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  local pid=$! other
  at_exit "kill $pid 2>/dev/null || true"
  poll 60 _serve_said "$log" "$pid" && grep -q '127\.0\.0\.1:8080' "$log" ||
    fail "without --listen, not at 127.0.0.1:8080: $(cat "$log")"
  if grep -q 'serving the records on http://127.0.0.1:8080/' "$log"; then
    [[ $(http_status http://127.0.0.1:8080/kav.js) == 200 ]] || fail "nothing answers at 127.0.0.1:8080"
    other=$(hostname -I 2>/dev/null | awk '{print $1}') || true
    [[ -z $other || $(http_status "http://$other:8080/kav.js") == 000 ]] ||
      fail "without --listen, it answers at $other too"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# serve_port_taken COMMAND...: COMMAND on the port of the server serve_start started refuses to
# start ("cannot listen", exit 4), rather than sharing the port's clients with it.
serve_port_taken() {
  local status=0 said
  said=$(timeout 10 "$@" --listen "127.0.0.1:$serve_port" 2>&1) || status=$?
  ((status == 4)) || fail "a second server on port $serve_port: exit code $status, not 4: $said"
  [[ $said == *"cannot listen on 127.0.0.1:$serve_port"* ]] || fail "no word of the port taken: $said"
}

# _serve_said LOG PID: LOG names 127.0.0.1:8080, or PID has ended.
_serve_said() { grep -q '127\.0\.0\.1:8080' "$1" || ! kill -0 "$2" 2>/dev/null; }

# The requests that every server with the token s3cret answers alike, whatever its store: one
# per line, "STATUS PATH AUTH" (see serve_statuses).
serve_guarded='401 /api/units none
401 /api/units wrong
401 / none
200 /kav.js none
200 / cookie
400 /api/units?outcome=fine bearer
400 /api/units?since=yesterday bearer
404 /nothing bearer
414 /api/units?image=LONG bearer
303 /?token=TOKEN none'

# serve_statuses TOKEN TABLE: each line of TABLE, "STATUS PATH AUTH", is a request to the server
# whose answer has STATUS. AUTH is none, bearer or cookie (with TOKEN), or wrong (TOKEN less its
# last character); in PATH, TOKEN stands for the token and LONG for 20000 characters. A client
# that connects and sends nothing is there all the while, and holds up none of them.
serve_statuses() {
  local token=$1 table=$2 want path auth got silent long args
  long=$(head -c 20000 /dev/zero | tr '\0' a)
  exec {silent}<>"/dev/tcp/127.0.0.1/$serve_port"
  while read -r want path auth; do
    args=()
    [[ $auth == bearer ]] && args=(-H "Authorization: Bearer $token")
    [[ $auth == cookie ]] && args=(-H "Cookie: kav_token=$token")
    [[ $auth == wrong ]] && args=(-H "Authorization: Bearer ${token%?}")
    path=${path//LONG/$long}
    got=$(http_status "${args[@]}" "$serve_base${path//TOKEN/$token}")
    [[ $got == "$want" ]] || fail "${path:0:80} ($auth): $got, not $want"
  done <<<"$table"
  exec {silent}>&-
}

# serve_limits: the body limit, the read timeout and the pool of threads, by what a client sees
# of them; about 16 s.
serve_limits() {
  # A login form of 4096 bytes is read (and its token found wrong); one byte more is refused.
  local size_want body got
  for size_want in 4096:401 4097:413; do
    body="token=$(head -c $((${size_want%:*} - 6)) /dev/zero | tr '\0' a)"
    got=$(http_status --data-binary "$body" -H 'Content-Type: application/x-www-form-urlencoded' \
      "$serve_base/login")
    [[ $got == "${size_want#*:}" ]] || fail "a body of ${size_want%:*} bytes: $got, not ${size_want#*:}"
  done

  # A client that begins a request and never ends it is told 400 when 5 s pass without a byte.
  local first line waited
  first=$(now_us)
  _serve_slowly
  IFS= read -r -t 20 line <&"$_serve_fd" || fail "a slow client was never let go"
  waited=$((($(now_us) - first) / 1000))
  [[ $line == "HTTP/1.1 400"* ]] || fail "a slow client was told $line"
  ((waited >= 4500 && waited <= 5800)) || fail "a slow client was let go after $waited ms, not 5000"
  exec {_serve_fd}>&-

  # Each such client holds one of the 8 threads, also for the 5 s a connection is kept alive after
  # its 400: with 7, others are answered at once; with 8, the next is answered when they are let go.
  local slow=() fd
  first=$(now_us)
  for _ in 1 2 3 4 5 6 7; do
    _serve_slowly
    slow+=("$_serve_fd")
  done
  nap 0.5
  [[ $(http_status --max-time 2 "$serve_base/kav.js") == 200 ]] || fail "7 slow clients held up another"
  _serve_slowly
  slow+=("$_serve_fd")
  nap 0.5
  [[ $(http_status --max-time 20 "$serve_base/kav.js") == 200 ]] ||
    fail "a client behind 8 slow ones got no answer"
  waited=$((($(now_us) - first) / 1000))
  ((waited >= 9500 && waited <= 11500)) ||
    fail "behind 8 slow clients, answered after $waited ms, not 10000"
  for fd in "${slow[@]}"; do exec {fd}>&-; done
}
# _serve_slowly: a client that sends the first lines of a request and no more; sets _serve_fd.
_serve_slowly() {
  exec {_serve_fd}<>"/dev/tcp/127.0.0.1/$serve_port"
  printf 'GET /kav.css HTTP/1.1\r\nHost: x\r\n' >&"$_serve_fd"
}

# serve_agrees TOKEN PATH COMMAND...: the server's answer to PATH (with TOKEN as a bearer
# token) is, byte for byte, what COMMAND prints.
serve_agrees() {
  local token=$1 path=$2
  shift 2
  cmp <(curl -s --max-time 10 -H "Authorization: Bearer $token" "$serve_base$path") <("$@") ||
    fail "the server's $path is not what $* prints"
}

# --- ctest ------------------------------------------------------------------------------------

# ctest_jobs PER_PROCESSOR: how many tests ctest runs at once, PER_PROCESSOR for each
# processor. In the normal build most cases wait on paced devices and timeouts, and those that
# keep a processor busy take one of the "cpu" slots of the build folder's ctest resource file
# (tests/CMakeLists.txt), so many more run side by side than there are processors; under a
# sanitizer every case needs several times the processor, and fewer do. KAV_CTEST_JOBS sets
# another number.
ctest_jobs() { echo "${KAV_CTEST_JOBS:-$(($1 * $(nproc)))}"; }
