#!/usr/bin/env bash
# Installs a configured build into a temporary prefix, then builds the example
# programs (C and C++) against that copy twice, through find_package(tarrow)
# and through pkg-config, and runs each on a zlib and a gzip file, intact and
# with a changed trailer. The examples are those the README shows. For a
# shared library it also checks the soname and that only the C interface is
# exported.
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

# The examples of the README's library section are these files, word for
# word: its first C block, its C++ block and its second C block.
readme_block() {  # LANG N: the Nth block of that language in the library section
  awk -v fence="\`\`\`$1" -v n="$2" '/^## The library/ {lib = 1} /^## / && !/^## The library/ {lib = 0}
    lib && $0 == fence {k++; on = (k == n); next} on && $0 == "```" {exit} on' "$root/README.md"
}
for example in "c 1 example.c" "cpp 1 example.cpp" "c 2 stream_example.c"; do
  read -r lang n file <<<"$example"
  readme_block "$lang" "$n" >"$work/readme-block"
  cmp -s "$work/readme-block" "$here/$file" ||
    { echo "README's library section differs from tests/consumer/$file" >&2; exit 1; }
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

# Runs one pair of example programs on every file.
check() {
  local c=$1 cpp=$2 stream=$3 out
  "$c" "$zz" | cmp - "$work/plain"
  "$c" "$work/river.gz" | cmp - "$work/plain"
  "$cpp" "$work/river.gz" 2>/dev/null | cmp - "$work/plain"
  "$stream" <"$work/river.gz" | cmp - "$work/plain"
  if "$stream" <"$work/damaged.gz" >/dev/null 2>&1; then
    echo "$stream: accepted a changed trailer" >&2
    return 1
  fi
  if head -c 100 "$work/river.gz" | "$stream" >/dev/null 2>&1; then
    echo "$stream: accepted a truncated stream" >&2
    return 1
  fi
  for bad in "$c $work/damaged.zz" "$c $work/damaged.gz" "$cpp $work/damaged.gz"; do
    if out=$($bad 2>&1 >/dev/null); then
      echo "$bad: accepted a changed trailer" >&2
      return 1
    fi
    grep -q 'checksum mismatch' <<<"$out" || { echo "$bad: unexpected: $out" >&2; return 1; }
  done
  echo "$c, $cpp, $stream: decoded both formats, refused changed trailers and a cut stream"
}

echo "-- find_package(tarrow)"
cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check "$work/cmake-build/example-c" "$work/cmake-build/example-cpp" "$work/cmake-build/stream-example"

echo "-- pkg-config tarrow-inflate"
pc_file=$(find "$prefix" -name tarrow-inflate.pc)
export PKG_CONFIG_PATH=${pc_file%/*}
pkg-config --atleast-version=1.0 tarrow-inflate
libdir=$(cd "$(pkg-config --variable=libdir tarrow-inflate)" && pwd)
# --static adds the C++ runtime that a static library needs.
# shellcheck disable=SC2046  # the flags are separate words
cc -std=c11 -Wall -Wextra -Werror -o "$work/example-c" "$here/example.c" \
  $(pkg-config --cflags --libs --static tarrow-inflate) -Wl,-rpath,"$libdir"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror -o "$work/example-cpp" "$here/example.cpp" \
  $(pkg-config --cflags --libs tarrow-inflate) -Wl,-rpath,"$libdir"
cc -std=c11 -Wall -Wextra -Werror -o "$work/stream-example" "$here/stream_example.c" \
  $(pkg-config --cflags --libs --static tarrow-inflate) -Wl,-rpath,"$libdir"
check "$work/example-c" "$work/example-cpp" "$work/stream-example"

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
  for program in "$work"/cmake-build/example-c "$work"/cmake-build/example-cpp "$work"/example-c; do
    ldd "$program" | grep -q "$shared" || { echo "$program does not load $shared" >&2; exit 1; }
  done
  echo "soname $soname; $(wc -l <<<"$exported") symbols exported, all tarrow_"
fi
echo "consumer: both ways pass"
