#!/usr/bin/env bash
# From a fresh clone: installs what is missing, builds the tool and exports the
# sample document's pages into sample-out/. It builds only the pdf2jpg target
# and leaves the build's options as they are, so scripts/test.sh can run
# before or after it in the same build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target pdf2jpg >/dev/null
mkdir -p sample-out
./build/pdf2jpg samples/sample.pdf sample-out
echo "pictures listed in sample-out/filename.txt:"
cat sample-out/filename.txt
