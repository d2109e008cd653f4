#!/usr/bin/env bash
# Mutation campaign on the sanitizer build: scripts/mutate.sh [COUNT] [OPTION...]
# (options of pdf2jpg_mutate: --seed S, --timeout SECONDS, --jobs J, --work DIR).
# Builds the asan preset first. Fails when a run crashed, a sanitizer reported,
# a message was out of form or a list file was wrong; time-outs are reported.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-300}
shift || true
cmake --preset asan -DPDF2JPG_BUILD_TESTS=ON >/dev/null
cmake --build --preset asan -j"$(nproc)" --target pdf2jpg pdf2jpg_mutate >/dev/null
exec build-asan/tests/pdf2jpg_mutate --count "$count" --jobs "$(nproc)" "$@" samples/sample.pdf
