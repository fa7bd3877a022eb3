# Skipping a Windows check whose tools are missing; source this file.
#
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
