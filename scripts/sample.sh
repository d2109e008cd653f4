#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds the tool and exports the
# sample document's pages into sample-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default -DPDF2JPG_BUILD_TESTS=OFF -DPDF2JPG_BUILD_BENCH=OFF >/dev/null
cmake --build --preset default --target pdf2jpg >/dev/null
mkdir -p sample-out
./build/pdf2jpg samples/sample.pdf sample-out
echo "pictures listed in sample-out/filename.txt:"
cat sample-out/filename.txt
