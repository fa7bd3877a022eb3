# A PostgreSQL server of a script's own, in a folder of its own, listening only on a unix
# socket there: nothing of the machine's own server is used or touched. Source this file.
#
#   pg_start "$work/pg" || fail "..."   # sets pg_url to postgresql://kav@/kav?host=...
#   pg_stop; pg_start "$work/pg"        # stop and start it again, keeping its data
#   trap pg_stop EXIT
#
# PostgreSQL refuses to run as root: as root its programs run as the user postgres, which
# the Debian package postgresql makes.

pg_dir=
pg_url=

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

# pg_start DIR: starts the server whose data is in DIR, made on first use, with a database
# "kav" of the user "kav"; waits until it takes connections (pg_ctl -w, 60 s at most).
pg_start() {
  pg_dir=$1
  if [[ ! -d $pg_dir/data ]]; then
    mkdir -p "$pg_dir"
    ((EUID == 0)) && chown postgres: "$pg_dir"
    pg_run initdb -D "$pg_dir/data" -U kav -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
      >"$pg_dir/initdb.log" 2>&1 || {
      cat "$pg_dir/initdb.log" >&2
      return 1
    }
    local made=1
  fi
  pg_run pg_ctl -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 60 \
    -o "-c listen_addresses= -c fsync=off -k $pg_dir -p 5432" start >/dev/null || {
    cat "$pg_dir/server.log" >&2
    return 1
  }
  if [[ -n ${made:-} ]]; then
    pg_run createdb -h "$pg_dir" -p 5432 -U kav kav || return 1
  fi
  pg_url="postgresql://kav@/kav?host=$pg_dir&port=5432"
}

# pg_stop: stops the server that pg_start started, if it runs.
pg_stop() {
  [[ -n $pg_dir && -f $pg_dir/data/postmaster.pid ]] || return 0
  pg_run pg_ctl -D "$pg_dir/data" -w -t 60 -m fast stop >/dev/null
}
