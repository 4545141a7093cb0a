#!/usr/bin/env bash
# Inside the web build tree: tests the site in OUT/site in Debian's Chromium
# and Firefox ESR with puppeteer-core from npm (which downloads no browser),
# and in WebKitGTK's MiniBrowser through its WebDriver, on a virtual display,
# against the driver in OUT/native, has Lighthouse from npm audit it in
# Chromium, and leaves the page's screenshots, its accessibility tree and
# Lighthouse's report in SHOTS (Firefox's and WebKit's screenshots in
# SHOTS/firefox and SHOTS/webkit, the report in SHOTS/lighthouse).
# Usage: test-page.sh PROJECT OUT SHOTS
set -euo pipefail
project=$1 out=$2 shots=$3
work=/root/web-tests

mkdir -p "$work"
cp "$project"/tests/web/*.mjs "$project/tests/web/package.json" "$project/tests/web/package-lock.json" "$work/"
cd "$work"
echo "-- puppeteer-core, axe-core and Lighthouse from npm"
# npm itself through Node's corepack, which fetches it from npm's registry:
# Debian's npm package would bring some 340 packages into the tree.
NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt COREPACK_ENABLE_DOWNLOAD_PROMPT=0 PUPPETEER_SKIP_DOWNLOAD=1 \
    corepack npm@10.9.2 ci --no-audit --no-fund --no-update-notifier --loglevel=error >npm.log 2>&1 ||
    { cat npm.log >&2; exit 1; }
status=0
# Each with how long it took; the status says whether all held.
timed() {
    local title=$1 began=$SECONDS
    shift
    echo "-- $title"
    "$@" || status=1
    echo "-- $title: $((SECONDS - began)) s"
}
timed "The page in Chromium $(chromium --version | awk '{print $2}')" \
    node page_test.mjs "$out/site" "$out/native/mandelbrot-draw" "$shots" chromium
timed "Lighthouse in Chromium, as a phone on Slow 4G" node lighthouse.mjs "$out/site" "$shots/lighthouse"
timed "The page in Firefox ESR $(firefox-esr --version 2>/dev/null | awk '{print $NF}')" \
    node page_test.mjs "$out/site" "$out/native/mandelbrot-draw" "$shots/firefox" firefox
# On a virtual display of its own, on a display number no other run holds,
# large enough for the window at three times its size.
source "$project/scripts/lib/display.sh"
trap display_stop EXIT
display_start 2560x1600
timed "The page in WebKitGTK $(dpkg-query -W -f '${Version}' webkit2gtk-driver)" \
    node page_test.mjs "$out/site" "$out/native/mandelbrot-draw" "$shots/webkit" webkit
exit $status
