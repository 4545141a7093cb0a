#!/usr/bin/env bash
# The last commit built again from a clone in another folder, later and
# with other build folders, gives the same zip and installer byte for byte.
# The build stays in FOLDER for signing.sh, and the test build_again_end
# removes it; a skip leaves only FOLDER/skipped, saying why, so that
# signing.sh skips too rather than fail.
# Usage: build_again.sh PACKAGES PROJECT QT FOLDER
set -euo pipefail
source "$(dirname "$0")/../lib/test-lib.sh"
packages=$1 project=$2 qt=$3 folder=$4

skipped() {
    mkdir -p "$folder"
    printf '%s\n' "$*" >"$folder/skipped"
    skip "$*"
}

# What an earlier run left, a build or a skip's reason.
rm -rf "$folder"
[ -f "$packages/mandelbrot-windows-x86_64.zip" ] ||
    skipped "no zip in $packages (scripts/windows/build-project.sh makes it)"
git -C "$project" rev-parse HEAD >/dev/null 2>&1 ||
    skipped "$project is no git checkout, whose last commit could be built again"
mkdir -p "$folder"
git clone -q "$project" "$folder/mandelbrot"
MANDELBROT_BUILD_ROOT=$folder MANDELBROT_PACKAGES_ONLY=1 "$folder/mandelbrot/scripts/windows/build-project.sh" "$folder/mandelbrot" "$qt" \
    "$folder/out" "$(nproc)" >"$folder/../build-again.log" 2>&1 ||
    { tail -n 30 "$folder/../build-again.log"; die "the second build failed"; }
for file in mandelbrot-windows-x86_64.zip mandelbrot-setup-x86_64.exe; do
    check "$file, built twice: the same bytes, sha256 $(sha256sum <"$packages/$file" | cut -c1-64)" \
        cmp "$packages/$file" "$folder/out/$file"
done
finish "built again"
