#!/usr/bin/env bash
# Makes a copy of the tool that carries its shared libraries: installs it
# stripped into PREFIX/bin and copies every library of its load closure, as
# the loader resolves it on this machine, into PREFIX/bin/lib under its
# soname, where the executable looks first. glibc's own libraries are left
# out: they must match the target machine's loader, so the target's serve.
# CMAKE names the cmake to run (default: the one on PATH).
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR PREFIX" >&2
  exit 2
}
[ $# -eq 2 ] || usage
build=$1
prefix=$2
[ -f "$build/cmake_install.cmake" ] || {
  echo "$0: $build is not a configured build directory" >&2
  exit 2
}

"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" --strip >/dev/null
lib=$prefix/bin/lib
mkdir -p "$lib"

# ldd on a copy with no lib/ beside it, so that an earlier bundle's libraries
# do not stand in for the system's.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$prefix/bin/pdf2jpg" "$tmp/pdf2jpg"
closure=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$tmp/pdf2jpg")

# "	libz.so.1 => /lib/x86_64-linux-gnu/libz.so.1 (0x...)", and the loader as
# "	/lib64/ld-linux-x86-64.so.2 (0x...)"; the vDSO has no file.
names=()
files=()
while read -r first second third _; do
  if [ "$second" = "=>" ]; then
    [ "$third" != "not" ] || {
      echo "$0: the loader finds no $first" >&2
      exit 1
    }
    names+=("$first")
    files+=("$third")
  elif [ "${first#/}" != "$first" ]; then
    names+=("${first##*/}")
    files+=("$first")
  fi
done <<<"$closure"

# glibc's own libraries, those of Debian's libc6, by soname.
glibc_library() {
  case $1 in
    ld-linux*.so.* | libc.so.* | libm.so.* | libmvec.so.* | libpthread.so.* | libdl.so.* | \
      librt.so.* | libresolv.so.* | libutil.so.* | libanl.so.* | libnsl.so.* | libnss_*.so.* | \
      libthread_db.so.* | libBrokenLocale.so.* | libc_malloc_debug.so.*) return 0 ;;
    *) return 1 ;;
  esac
}

left_out=()
for i in "${!files[@]}"; do
  if glibc_library "${names[$i]}"; then
    left_out+=("${names[$i]}")
    continue
  fi
  cp -L --remove-destination "${files[$i]}" "$lib/${names[$i]}"
done
echo "$lib: $((${#files[@]} - ${#left_out[@]})) libraries; left out as glibc's: ${left_out[*]}"
