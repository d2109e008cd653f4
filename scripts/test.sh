#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds everything and runs the
# tests, warnings as errors. It sets every build option it relies on, whatever
# an earlier configure (scripts/sample.sh, by hand) left in the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DPDF2JPG_BUILD_TESTS=ON -DPDF2JPG_BUILD_BENCH=ON
cmake --build --preset default -j"$(nproc)"
ctest --preset default -j"$(nproc)"

# The benchmarks once on a few pages, so that they keep working; their figures
# are printed, not judged.
bench/run.sh --quick build

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the options in tests/CMakeLists.txt make any report fail the
# test), then a bounded mutation campaign on that build.
cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPDF2JPG_BUILD_TESTS=ON
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"
./scripts/mutate.sh 300
