#!/usr/bin/env bash
# Inside the web build tree: times a draw in the page in Debian's Chromium
# against the plain loop compiled for WebAssembly (bench/web/page_bench.mjs).
# Usage: bench-page.sh PROJECT OUT
set -euo pipefail
project=$1 out=$2
work=/root/web-bench

mkdir -p "$work"
cp "$project/bench/web/page_bench.mjs" "$project"/tests/web/{serve,chromium}.mjs "$project/tests/web/package.json" \
    "$project/tests/web/package-lock.json" "$work/"
cd "$work"
# npm itself through Node's corepack, which fetches it from npm's registry:
# Debian's npm package would bring some 340 packages into the tree.
NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt COREPACK_ENABLE_DOWNLOAD_PROMPT=0 PUPPETEER_SKIP_DOWNLOAD=1 \
    corepack npm@10.9.2 ci --no-audit --no-fund --no-update-notifier --loglevel=error >npm.log 2>&1 ||
    { cat npm.log >&2; exit 1; }
node page_bench.mjs "$out/site" "$out/bench"
