#!/usr/bin/env bash
# Vault sealing and opening beside `openssl speed -evp aes-256-gcm` in the same run, at 16 KiB and
# 1 MiB; prints each figure and our share of OpenSSL's throughput.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
bench="$BUILD/bench/bench_vault"
[ -x "$bench" ] || { echo "vault_vs_openssl: $bench not built"; exit 0; }

ours=$("$bench" --benchmark_filter='BM_(Seal|Open)/' --benchmark_format=json --benchmark_min_time=0.5 2>/dev/null)
theirs=$(openssl speed -evp aes-256-gcm -seconds 2 -bytes 16384 2>/dev/null | tail -1; \
         openssl speed -evp aes-256-gcm -seconds 2 -bytes 1048576 2>/dev/null | tail -1)

node -e '
  const ours = JSON.parse(process.argv[1]).benchmarks;
  // "AES-256-GCM  1234.56k" per run: thousands of bytes per second.
  const rows = process.argv[2].trim().split("\n").map((l) => parseFloat(l.trim().split(/\s+/).pop()) * 1000);
  const peer = { 16384: rows[0], 1048576: rows[1] };
  for (const b of ours) {
    const size = Number(b.name.split("/")[1]);
    const mb = (x) => (x / 1e6).toFixed(0) + " MB/s";
    console.log(`${b.name.padEnd(16)} ${mb(b.bytes_per_second).padStart(10)}   openssl ${mb(peer[size]).padStart(10)}` +
                `   ${(100 * b.bytes_per_second / peer[size]).toFixed(0)}%`);
  }' "$ours" "$theirs"
