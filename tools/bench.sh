#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to the benchmark
# program (e.g. --benchmark_filter=Mix). BUILD_DIR picks the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
dir=${BUILD_DIR:-build/bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRAKLET_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target traklet_bench
"$dir/bench/traklet_bench" "$@"
