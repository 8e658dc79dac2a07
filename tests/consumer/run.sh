#!/usr/bin/env bash
# Installs a configured build into a temporary prefix, then builds the
# README's example programs against that copy: through find_package(tarrow)
# in a C-only project and in one with C++ too, and through pkg-config with
# the C and the C++ compiler. Each runs on a zlib and a gzip file, intact and
# with a changed trailer, on gzip members one after another and on a file
# larger than its first read. The installed programs run from the prefix,
# moved elsewhere after the install. For a shared library it also checks the
# soname and that only the C interface is exported.
# Usage: tests/consumer/run.sh BUILD_DIR (e.g. build/release, after a build)
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$here/../..
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The examples of the docs are these files, word for word: the README's
# library section has the first C example and both streaming ones, and
# docs/library.md's C++ section the C++ decode into a vector.
doc_block() {  # FILE SECTION LANG N: the Nth block of that language in the section
  awk -v section="## $2" -v fence="\`\`\`$3" -v n="$4" '$0 == section {in_section = 1; next}
    /^## / {in_section = 0} in_section && $0 == fence {k++; on = (k == n); next}
    on && $0 == "```" {exit} on' "$root/$1"
}
for example in "README.md|The library|c|1|example.c" "docs/library.md|In C++|cpp|1|example.cpp" \
  "README.md|The library|c|2|stream_example.c" "README.md|The library|cpp|1|stream_example.cpp"; do
  IFS='|' read -r doc section lang n file <<<"$example"
  doc_block "$doc" "$section" "$lang" "$n" >"$work/doc-block"
  cmp -s "$work/doc-block" "$here/$file" ||
    { echo "$doc ($section) differs from tests/consumer/$file" >&2; exit 1; }
done

# The files: the sample (zlib), the same data as gzip, and each with the last
# byte of its trailer changed.
zz=$root/samples/river.zz
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], "rb").read()))' \
  "$zz" >"$work/plain"
gzip -c -n "$work/plain" >"$work/river.gz"
damage() {
  head -c -1 "$1" >"$2"
  local last
  last=$(tail -c 1 "$1" | od -An -tu1)
  printf '%b' "\\0$(printf '%o' $((last ^ 1)))" >>"$2"
}
damage "$zz" "$work/damaged.zz"
damage "$work/river.gz" "$work/damaged.gz"
# Two members in a row, as cat a.gz b.gz writes them; 3 MB of random bytes,
# whose gzip file is larger than any first read; a member with bytes after it.
head -c 3000000 /dev/urandom >"$work/random"
gzip -c -n "$work/random" >"$work/random.gz"
cat "$work/river.gz" "$work/random.gz" >"$work/members.gz"
cat "$work/plain" "$work/random" >"$work/members"
{ cat "$work/river.gz"; echo junk; } >"$work/trailing.gz"

# Fails with its arguments unless a command exits with the given code; its
# output is left in $work/out.
expect_exit() {
  local want=$1 got=0
  shift
  "$@" >"$work/out" 2>/dev/null || got=$?
  [[ $got -eq $want ]] || { echo "$*: exit $got, not $want" >&2; return 1; }
}

# Runs the C examples, and the C++ ones where given, on every file.
check() {
  local c=$1 stream=$2 cpp=${3:-} stream_cpp=${4:-} out
  "$c" "$zz" | cmp - "$work/plain"
  "$c" "$work/river.gz" | cmp - "$work/plain"
  "$c" "$work/members.gz" | cmp - "$work/members"
  expect_exit 2 "$c" "$work/trailing.gz"
  cmp "$work/out" "$work/plain"
  expect_exit 1 "$c" "$work/missing.gz"
  local streams=("$stream")
  [[ -z $cpp ]] || {
    "$cpp" "$work/river.gz" 2>/dev/null | cmp - "$work/plain"
    streams+=("$stream_cpp")
  }
  for s in "${streams[@]}"; do
    "$s" <"$work/river.gz" | cmp - "$work/plain"
    "$s" <"$work/random.gz" | cmp - "$work/random"
    expect_exit 1 "$s" <"$work/damaged.gz"
    head -c 100 "$work/river.gz" | expect_exit 1 "$s"
  done
  for bad in "$c $work/damaged.zz" "$c $work/damaged.gz" ${cpp:+"$cpp $work/damaged.gz"}; do
    if out=$($bad 2>&1 >/dev/null); then
      echo "$bad: accepted a changed trailer" >&2
      return 1
    fi
    grep -q 'checksum mismatch' <<<"$out" || { echo "$bad: unexpected: $out" >&2; return 1; }
  done
  echo "${*##*/}: decoded both formats, members, a large file; refused changed trailers and a cut stream"
}

# The CMake project, C only or with C++ too (ON), built in its own folder.
cmake_consumer() {
  { cmake -S "$here" -B "$work/cmake-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_CXX="$1" && cmake --build "$work/cmake-$1"; } \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; return 1; }
}

echo "-- find_package(tarrow), a C project"
cmake_consumer OFF
check "$work/cmake-OFF/example-c" "$work/cmake-OFF/stream-example"

echo "-- find_package(tarrow), a C and C++ project"
cmake_consumer ON
check "$work"/cmake-ON/{example-c,stream-example,example-cpp,stream-example-cpp}

echo "-- pkg-config tarrow-inflate"
pc_file=$(find "$prefix" -name tarrow-inflate.pc)
export PKG_CONFIG_PATH=${pc_file%/*}
pkg-config --atleast-version=1.0 tarrow-inflate
libdir=$(cd "$(pkg-config --variable=libdir tarrow-inflate)" && pwd)
# A static library needs --static, which adds the C++ runtime.
static=
[[ -e $libdir/libtarrow-inflate.so ]] || static=--static
pc_build() {  # COMPILER STANDARD OUTPUT SOURCE
  # shellcheck disable=SC2046,SC2086  # the flags are separate words
  "$1" -std="$2" -Wall -Wextra -Werror -o "$work/$3" "$here/$4" \
    $(pkg-config --cflags --libs $static tarrow-inflate) -Wl,-rpath,"$libdir"
}
pc_build cc c11 example-c example.c
pc_build cc c11 stream-example stream_example.c
pc_build c++ c++20 example-cpp example.cpp
pc_build c++ c++20 stream-example-cpp stream_example.cpp
check "$work"/{example-c,stream-example,example-cpp,stream-example-cpp}

echo "-- the installed programs, run from a moved prefix"
moved=$work/moved
mv "$prefix" "$moved"
report=$("$moved/bin/tarrow" "$zz")
grep -qx "Inflated size: $(wc -c <"$work/plain")" <<<"$report" ||
  { echo "$moved/bin/tarrow: wrong report: $report" >&2; exit 1; }
"$moved/bin/tarrow-zcat" "$work/river.gz" | cmp - "$work/plain"
"$moved/bin/tarrow-zcat" <"$work/random.gz" | cmp - "$work/random"
if [[ -z $static ]]; then
  grep -qF "=> $moved/" <<<"$(ldd "$moved/bin/tarrow-zcat")" ||
    { echo "$moved/bin/tarrow-zcat does not load the library beside it" >&2; exit 1; }
fi
echo "bin/tarrow and bin/tarrow-zcat ran"
mv "$moved" "$prefix"

shared=$(find "$prefix" -name 'libtarrow-inflate.so' | head -n 1)
if [[ -n $shared ]]; then
  echo "-- ${shared##*/}: soname and exported symbols"
  soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == libtarrow-inflate.so.1 ]] || { echo "soname $soname" >&2; exit 1; }
  exported=$(nm -D --defined-only "$shared" | awk '{print $3}')
  unexpected=$(grep -v '^tarrow_' <<<"$exported" || true)
  if [[ -n $unexpected ]]; then
    echo "exported beyond the C interface:" >&2
    echo "$unexpected" >&2
    exit 1
  fi
  for name in tarrow_decoder_new tarrow_decoder_free tarrow_decompress \
    tarrow_decompress_gzip_members tarrow_set_dictionary tarrow_set_verify \
    tarrow_adler32 tarrow_crc32 tarrow_version tarrow_status_text tarrow_stream_begin \
    tarrow_stream_step; do
    grep -qx "$name" <<<"$exported" || { echo "$name is not exported" >&2; exit 1; }
  done
  for program in "$work"/cmake-OFF/example-c "$work"/cmake-ON/example-cpp "$work"/example-c; do
    grep -q "$shared" <<<"$(ldd "$program")" || { echo "$program does not load $shared" >&2; exit 1; }
  done
  echo "soname $soname; $(wc -l <<<"$exported") symbols exported, all tarrow_"
fi
echo "consumer: C and C++ through CMake and pkg-config, and the installed programs, pass"
