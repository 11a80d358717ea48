#!/usr/bin/env bash
# Builds every libFuzzer target (executables named *_fuzz) with clang, AddressSanitizer and
# coverage, then runs each for a short while. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-4}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
  -DQUORIN_BUILD_SHELL=OFF -DQUORIN_BUILD_BENCH=OFF -DQUORIN_FUZZ=ON >/dev/null

mapfile -t targets < <(ninja -C "$BUILD" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): phony$/\1/p' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

status=0
while IFS= read -r exe; do
  name=$(basename "$exe")
  corpus="$BUILD/fuzz-corpus/$name"
  mkdir -p "$corpus"
  printf '%-28s ' "$name"
  dict=()
  [ -f "$exe.dict" ] && dict=(-dict="$exe.dict")
  if "$exe" "${dict[@]}" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$BUILD/fuzz-corpus/$name-" "$corpus" >"$BUILD/fuzz-corpus/$name.log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$BUILD/fuzz-corpus/$name.log" | tail -1 || echo done
  else
    echo "FAILED (see $BUILD/fuzz-corpus/$name.log)"
    tail -30 "$BUILD/fuzz-corpus/$name.log"
    status=1
  fi
done < <(find "$BUILD" -type f -name '*_fuzz' -perm -u+x | sort)
exit $status
