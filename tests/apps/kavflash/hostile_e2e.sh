#!/usr/bin/env bash
# Hostile input against kavflash, end to end: outside text never drives the terminal, and
# what is no image or no serial port is refused at once with its cause.
# Usage: hostile_e2e.sh BIN_DIR CASE
set -euo pipefail
bin=$1
case_name=$2
source "$(dirname "$0")/../../../scripts/lib/harness.sh"
make_work

# Outside text as a device, a file name, a port name or a process may carry it: a cleared
# screen, the clipboard written, a window title, an escape left open, CSI as one C1
# character, a right-to-left override, bytes that are not UTF-8.
hostile=(
  $'\e[2J\e]52;c;aGk=\a\e]0;pwned\a'
  $'\e]0;T'
  $'A\xc2\x9b2J'
  $'\xe2\x80\xaevak.exe'
  $'\xff\xfe'
)

# shows_safely FILE WHAT: FILE holds nothing that a terminal would act on but the live
# table's own moves (up one line, clear the line), and only UTF-8.
shows_safely() {
  LC_ALL=C grep -aqP '\x1b(?!\[1A|\[2K)|\x07|\xc2[\x80-\x9f]|\xe2\x80[\xa8-\xae]' "$1" &&
    fail "$2 reached the terminal raw: $(cat -v "$1")"
  iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1 || fail "$2 is not UTF-8: $(cat -v "$1")"
  return 0
}

# holder_named PID: the process runs under the name that holds escape sequences.
holder_named() { [[ $(cat "/proc/$1/comm" 2>/dev/null) == $'\e]0;T\a' ]]; }

# exits EXPECTED COMMAND...: runs COMMAND with its output in $work/out and $work/err.
exits() {
  local expected=$1 status=0
  shift
  timeout 120 "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq $expected ]] || fail "exit $status, expected $expected: $(cat -v "$work/err")"
}

"$bin/kavmkimage" --model 60 --length 8192 "$work/image.kav" >/dev/null

case "$case_name" in
  names)
    # File and port names, arguments and a holder's process name, echoed in errors.
    for text in "${hostile[@]}"; do
      exits 3 "$bin/kavflash" info "$work/n$text.kav"
      shows_safely "$work/err" "a file name in kavflash info"
      grep -qF "cannot be opened: no such file or directory" "$work/err" || fail "no cause: $(cat -v "$work/err")"
      exits 1 "$bin/kavflash" flash --port "/dev/x$text" "$work/image.kav"
      shows_safely "$work/err" "a port name"
      exits 64 "$bin/kavflash" flash "--bogus$text" "$work/image.kav"
      shows_safely "$work/err" "an argument in a usage error"
    done
    # A process names itself after its program's file; this one holds the port.
    kavsim_start "$bin/kavsim" "$work/sim.out" || fail "kavsim did not start"
    cp "$(command -v sleep)" "$work/"$'\e]0;T\a'
    "$work/"$'\e]0;T\a' 60 <"$kavsim_port" &
    holder=$!
    wait_until 30 "the holder to run under its new name" holder_named "$holder"
    exits 1 "$bin/kavflash" flash --port "$kavsim_port" "$work/image.kav"
    kill "$holder"
    grep -qF "in use by PID $holder (\\x1B]0;T\\x07)" "$work/err" || fail "holder: $(cat -v "$work/err")"
    shows_safely "$work/err" "a holder's process name"
    ;;
  device)
    # One port: the device's version line, in plain lines and behind a progress bar.
    kavsim_start "$bin/kavsim" "$work/sim.out" --expect "$work/image.kav" \
      --new-version "KAV60 V2.00${hostile[0]}${hostile[2]}${hostile[3]}${hostile[4]}" ||
      fail "kavsim did not start"
    exits 0 "$bin/kavflash" flash --port "$kavsim_port" "$work/image.kav"
    shows_safely "$work/out" "the version line"
    grep -qF 'KAV60 V2.00\x1B[2J\x1B]52;c;aGk=\x07' "$work/out" || fail "not written out: $(cat -v "$work/out")"
    kavsim_stop "$kavsim_pid" || fail "flash does not match the image"
    ;;
  station)
    # Two ports whose devices answer with escape sequences: the station's plain lines, then
    # its live table on a terminal.
    for view in lines table; do
      ports=()
      for n in 0 1; do
        kavsim_start "$bin/kavsim" "$work/sim$n.out" --expect "$work/image.kav" \
          --new-version "KAV60 V2.00${hostile[0]}${hostile[1]}" || fail "kavsim did not start"
        ports+=(--port "$kavsim_port")
      done
      if [[ $view == lines ]]; then
        exits 0 "$bin/kavflash" flash "${ports[@]}" "$work/image.kav"
      else
        # script(1) gives the station a terminal of 70 columns: a row is cut to 69, in the
        # middle of the second written-out escape character of the version.
        exits 0 script -qec "stty cols 70; $(printf '%q ' "$bin/kavflash" flash "${ports[@]}" "$work/image.kav")" /dev/null
        LC_ALL=C grep -aqP '\\(x[0-9A-F]?|u[0-9A-F]{0,3})\r?$' "$work/out" &&
          fail "a cut split a written-out control: $(cat -v "$work/out")"
      fi
      shows_safely "$work/out" "the station's $view"
      grep -qF 'V2.00\x1B[2J' "$work/out" || fail "no version shown: $(cat -v "$work/out")"
      kavsim_stop_all
    done
    ;;
  long-line)
    # A version line of 8000 bytes is no reply: the unit fails and says why.
    kavsim_start "$bin/kavsim" "$work/sim.out" --new-version "KAV60 $(printf 'V%.0s' $(seq 7994))" ||
      fail "kavsim did not start"
    exits 1 "$bin/kavflash" flash --json --port "$kavsim_port" "$work/image.kav"
    tail -n 1 "$work/out" | grep -qF '"error":"KAVの再起動に失敗しました","reason":"the device sent a line longer than 256 bytes"' ||
      fail "result: $(tail -n 1 "$work/out")"
    grep -qF "kavflash: the device sent a line longer than 256 bytes" "$work/err" || fail "stderr: $(cat "$work/err")"
    ;;
  own-terminal)
    # The terminal kavflash runs in is never opened as a port, whichever name it goes by.
    for name in /dev/tty '$(tty)'; do
      exits 0 script -qec "before=\$(stty -g); $bin/kavflash flash --port $name $work/image.kav; echo \"exit \$?\"; [ \"\$(stty -g)\" = \"\$before\" ] && echo settings kept" /dev/null
      grep -q "the terminal this program runs in" "$work/out" || fail "$name: $(cat -v "$work/out")"
      grep -q "exit 1" "$work/out" || fail "$name: $(cat -v "$work/out")"
      grep -q "settings kept" "$work/out" || fail "$name: the terminal's settings changed"
    done
    ;;
  continuous-not-a-port)
    # A regular file can never be a serial port: no waiting for ever, a failure with its cause.
    exits 1 "$bin/kavflash" flash --continuous --json --port "$work/image.kav" "$work/image.kav"
    grep -qF '"error":"COMポートが開けません","reason":"not a serial port"' "$work/out" || fail "$(cat "$work/out")"
    grep -qF '"event":"summary","succeeded":0,"failed":1' "$work/out" || fail "$(cat "$work/out")"
    ;;
  big-file)
    # A sparse file of 3 GiB with an image in front: refused before anything is read or copied.
    cp "$work/image.kav" "$work/big.kav"
    truncate -s 3G "$work/big.kav"
    mkdir "$work/tmp"
    for ports in "--port /dev/null" "--port /dev/null --port /dev/zero"; do
      # shellcheck disable=SC2086
      TMPDIR=$work/tmp exits 3 "$bin/kavflash" flash $ports "$work/big.kav"
      grep -qF "the file is 3221225472 bytes, larger than any image (1048593 bytes at most)" "$work/err" ||
        fail "$ports: $(cat "$work/err")"
    done
    exits 3 "$bin/kavflash" info "$work/big.kav"
    [[ -z $(ls -A "$work/tmp") ]] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
    # The largest file an image can be is still taken.
    "$bin/kavmkimage" --model 60 --high-speed --length 1048577 "$work/largest.kav" >/dev/null
    exits 0 "$bin/kavflash" info "$work/largest.kav"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
