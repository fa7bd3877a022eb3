# Starting and stopping kavsim from a script; source this file.
#
#   kavsim_start build/bin/kavsim "$work/sim.out" --expect "$image" || fail "..."
#   ... "$kavsim_port" ...
#   kavsim_stop "$kavsim_pid" || fail "flash does not match"
#   trap kavsim_stop_all EXIT

kavsim_pids=()

# kavsim_start PROGRAM OUT [kavsim options...]: starts PROGRAM (a kavsim) in the background
# with its output in OUT and its errors in OUT.err, and waits up to 5 s for the terminal it
# serves. Sets kavsim_port to that terminal and kavsim_pid to the process; when no terminal
# came, ends that kavsim and returns 1 with its errors on stderr.
kavsim_start() {
  local program=$1 out=$2
  shift 2
  "$program" "$@" >"$out" 2>"$out.err" &
  kavsim_pid=$!
  kavsim_pids+=("$kavsim_pid")
  kavsim_port=
  local _
  for _ in $(seq 100); do
    if [[ -s $out ]]; then
      kavsim_port=$(head -n 1 "$out")
      [[ -e $kavsim_port ]] && return 0
    fi
    kill -0 "$kavsim_pid" 2>/dev/null || break
    sleep 0.05
  done
  kavsim_stop "$kavsim_pid" || true
  echo "kavsim gave no terminal: $(cat "$out.err" 2>/dev/null)" >&2
  return 1
}

# kavsim_stop PID: ends that kavsim and returns its verdict on the flash (0: it matches the
# image of --expect, or there was none to compare).
kavsim_stop() {
  kill -TERM "$1" 2>/dev/null || true
  local status=0
  wait "$1" 2>/dev/null || status=$?
  # Its number is free again: the exit trap must not signal whoever gets it next.
  local pid kept=()
  for pid in "${kavsim_pids[@]}"; do [[ $pid == "$1" ]] || kept+=("$pid"); done
  kavsim_pids=("${kept[@]}")
  return $status
}

# kavsim_stop_all: ends every kavsim this script started, for its exit trap.
kavsim_stop_all() {
  local pid
  for pid in "${kavsim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${kavsim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  kavsim_pids=()
}
