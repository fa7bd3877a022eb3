# What scripts/lib/sqlite-source and scripts/lib/postgresql-source share: the archives of one of
# Debian's source packages, checked against pinned SHA-256 sums before anything is unpacked,
# and Debian's patches applied as dpkg-source applies them. Sourced after harness.sh, once
# make_work has made $work; messages start with $me (the script's name).
#
#   debian_fetch URL SHA256       downloads URL into $work and checks its sum
#   debian_patch DIR              applies the patches of DIR/debian/patches/series in order

# debian_fetch URL SHA256: exits 2 when URL cannot be downloaded at all, 1 when its sum differs.
debian_fetch() {
  local url=$1 sum=$2
  local name=${url##*/}
  echo "$me: fetching $url" >&2
  curl --fail --silent --show-error --location --retry 3 \
    --connect-timeout 20 --max-time 300 -o "$work/$name" "$url" ||
    {
      echo "$me: $name could not be downloaded from ${url%/*}" >&2
      exit 2
    }
  local got
  got=$(sha256sum "$work/$name" | cut -d ' ' -f 1)
  [[ $got == "$sum" ]] || fail "$me: $name has SHA-256 $got, not $sum: refusing to build it"
}

# debian_patch DIR: as dpkg-source applies them: no fuzz, no reversed or already applied
# patch, no rejects; each one whole or the script fails.
debian_patch() {
  local dir=$1
  local series=$dir/debian/patches/series
  [[ -f $series ]] || fail "$me: the Debian archive has no debian/patches/series"
  local applied=0 name options
  while read -r name options; do
    [[ -z $name || $name == \#* ]] && continue
    [[ -z $options ]] || fail "$me: patch $name has options ($options), which this script does not know"
    patch --directory="$dir" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch \
      --reject-file=- --silent -i "debian/patches/$name" >&2 ||
      fail "$me: Debian's patch $name does not apply"
    applied=$((applied + 1))
  done <"$series"
  ((applied > 0)) || fail "$me: debian/patches/series names no patch"
  echo "$me: applied Debian's $applied patches" >&2
}
