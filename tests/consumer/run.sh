#!/usr/bin/env bash
# Installs a configured build into a temporary prefix, then builds the
# consumer program against that copy twice, through find_package(tarrow) and
# through pkg-config, and runs each: on the sample its trailer must match, on
# a copy with a changed trailer it must report the difference. For a shared
# library it also checks that only the public interface is exported.
# Usage: tests/consumer/run.sh BUILD_DIR (e.g. build/release, after a build)
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sample=$here/../../samples/river.zz
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The sample with the last byte of its trailer changed.
damaged=$work/damaged.zz
head -c -1 "$sample" >"$damaged"
last=$(tail -c 1 "$sample" | od -An -tu1)
printf '%b' "\\0$(printf '%o' $((last ^ 1)))" >>"$damaged"

# Runs one consumer program on both files.
check() {
  local program=$1 out
  "$program" "$sample"
  if out=$("$program" "$damaged" 2>&1); then
    echo "$program accepted a changed trailer: $out" >&2
    return 1
  fi
  grep -q 'checksum differs' <<<"$out" || { echo "$program: unexpected: $out" >&2; return 1; }
  echo "changed trailer: $out"
}

echo "-- find_package(tarrow)"
cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "$work/cmake-build/consumer"

echo "-- pkg-config tarrow-inflate"
pc_file=$(find "$prefix" -name tarrow-inflate.pc)
export PKG_CONFIG_PATH=${pc_file%/*}
pkg-config --atleast-version=0.1 tarrow-inflate
libdir=$(cd "$(pkg-config --variable=libdir tarrow-inflate)" && pwd)
# shellcheck disable=SC2046  # the flags are separate words
c++ -std=c++20 -o "$work/consumer-pc" "$here/consumer.cpp" $(pkg-config --cflags --libs tarrow-inflate) \
  -Wl,-rpath,"$libdir"
check "$work/consumer-pc"

shared=$(find "$prefix" -name 'libtarrow-inflate.so' | head -n 1)
if [[ -n $shared ]]; then
  echo "-- exported symbols of ${shared##*/}"
  # The library's own symbols must be its interface (with the loop choice,
  # which the tests and the benchmark set); the rest are the standard
  # library's template instances that its headers export.
  own=$(nm -DC --defined-only "$shared" | cut -d' ' -f3- | grep -v -E '^(std::|__gnu_cxx::|typeinfo|vtable for std|operator)' || true)
  unexpected=$(grep -v -E '^(Inflater::|HufBuild::|HufList::|adler32\(|zip_raise\(|zip_header_error\(|zip_select_fast_loop\(|zip_fast_loop\()' <<<"$own" || true)
  if [[ -n $unexpected ]]; then
    echo "exported beyond the public interface:" >&2
    echo "$unexpected" >&2
    exit 1
  fi
  grep -q '^Inflater::zip_try_inflate' <<<"$own"
  for program in "$work/cmake-build/consumer" "$work/consumer-pc"; do
    ldd "$program" | grep -q "$shared" || { echo "$program does not load $shared" >&2; exit 1; }
  done
  echo "$(wc -l <<<"$own") symbols, all of Inflater, HufBuild, HufList, adler32, zip_raise, zip_header_error and the loop choice"
fi
echo "consumer: both ways pass"
