#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each for MINUTES
# (default 2): load + render from the file's own samples, and through a sample_loader.
# Starts from songs our XM writer makes, the kept regression inputs and a corpus that grows
# in build/fuzz across runs. Fails on any finding; the input that caused it is left in
# build/fuzz/findings (keep it in tests/fuzz/regressions, named after what broke).
#   bash tools/fuzz.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-2}
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
out=build/fuzz

bash tools/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_FUZZ=ON \
  -DTRAKLET_SANITIZE=address,undefined -DTRAKLET_TESTS=OFF -DTRAKLET_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target fuzz_load_render fuzz_sample_loader make_seeds

rm -rf "$out/seeds" && mkdir -p "$out/seeds" "$out/findings"
"$out/tests/fuzz/make_seeds" "$out/seeds"

status=0
for target in fuzz_load_render fuzz_sample_loader; do
  corpus="$out/corpus-$target"
  mkdir -p "$corpus"
  echo "== $target: ${minutes} min"
  # A load may take 4 x the file + 32 MiB (the target checks it); single blocks above
  # 256 MiB or a slow input are findings too.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$out/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -malloc_limit_mb=256 -max_len=65536 -dict=tests/fuzz/xm.dict -print_final_stats=1 \
      -artifact_prefix="$out/findings/$target-" "$corpus" "$out/seeds" tests/fuzz/regressions \
      2>"$out/$target.log"; then
    status=1
    echo "$target: FINDING (see $out/$target.log and $out/findings)"
    grep -E "ERROR|fuzz_|SUMMARY|Test unit written" "$out/$target.log" | head -20 || true
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^#[0-9]+ +DONE" "$out/$target.log" || true
done
exit $status
