#!/bin/sh
# Fetches the real ARM code the port benchmark runs on: Debian armhf shared
# libraries of two builds each (two releases, or a release and its
# security revision), through apt with a private sources list, into a cache
# directory outside the source tree. Prints nothing on success but the
# cache directory.
#   bench/port_fetch.sh [CACHE]      (default: $HOME/.cache/brenvik-port-bench)
set -eu
cache=${1:-${HOME}/.cache/brenvik-port-bench}
mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial" "$cache/debs" "$cache/libs"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
fetch_suite() {  # suite, archive (debian or debian-security), packages...
  suite=$1; archive=$2; shift 2
  dir="$cache/apt/$suite"
  mkdir -p "$dir/lists/partial" "$dir/etc"
  echo "deb [arch=armhf signed-by=$keyring] http://deb.debian.org/$archive $suite main" >"$dir/etc/sources.list"
  opts="-o APT::Architecture=armhf -o APT::Architectures=armhf -o Dir::Etc::SourceList=$dir/etc/sources.list
        -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$dir/lists -o Dir::State::Status=/dev/null
        -o Dir::Cache=$dir/cache -o Debug::NoLocking=1"
  mkdir -p "$dir/cache/archives/partial"
  # shellcheck disable=SC2086
  apt-get $opts -qq update >/dev/null
  mkdir -p "$cache/debs/$suite"
  for package in "$@"; do
    if ls "$cache/debs/$suite/${package}_"*.deb >/dev/null 2>&1; then continue; fi
    # shellcheck disable=SC2086
    (cd "$cache/debs/$suite" && apt-get $opts -qq download "$package:armhf" >/dev/null 2>&1) ||
      echo "not in $suite: $package" >&2
  done
}
# Each pair below is one library in two builds.
revisions="libexpat1 libcurl4 libssl3 libxml2 libtiff6 libpng16-16 zlib1g libsqlite3-0 libwebp7 libfreetype6"
fetch_suite bookworm debian $revisions
fetch_suite bookworm-security debian-security $revisions
fetch_suite bullseye debian libexpat1 libpng16-16 zlib1g libsqlite3-0 libfreetype6 libxml2 libwebp6 libcurl4
# Each .deb's shared libraries, unpacked under libs/SUITE/PACKAGE.
for deb in "$cache"/debs/*/*.deb; do
  suite=$(basename "$(dirname "$deb")")
  package=$(basename "$deb" | cut -d_ -f1)
  out="$cache/libs/$suite/$package"
  [ -d "$out" ] && continue
  mkdir -p "$out.tmp" && dpkg-deb -x "$deb" "$out.tmp" && mv "$out.tmp" "$out"
done
echo "$cache"
