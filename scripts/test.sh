#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit, window, sequence and
# interoperability tests and the format check (build/), then the same tests again, windows
# included, under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, one build for
# the core and the windows), the core and the Python module under ThreadSanitizer
# (build-tsan/), then a short smoke run of every fuzz target (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
jobs=$(nproc)

bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_GUI=ON -DKESTREL_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 900)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_GUI=OFF -DKESTREL_TSAN=ON
cmake --build build-tsan -j "$jobs"
(cd build-tsan && ctest -j "$jobs" --output-on-failure --timeout 900)

if [ -d fuzz ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_GUI=OFF -DKESTREL_FUZZ=ON \
    -DBUILD_TESTING=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build build-fuzz -j "$jobs"
  (cd build-fuzz && ctest -j "$jobs" --output-on-failure -L fuzz --timeout 300)
fi

echo "All tests passed in $(( $(date +%s) - start )) s."
