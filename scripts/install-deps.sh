#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the tool need.
# Run as root on Debian 12. Does nothing when everything is already present.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  # MuPDF is a static library: it needs its dependencies' development files to link
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
  libfreeimage-dev qt6-base-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # peers for the whole-run comparison
  poppler-utils ghostscript time python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
