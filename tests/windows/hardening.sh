#!/usr/bin/env bash
# The programs as handed out: laid out anywhere in a 64-bit address space,
# no code run from data, the last commit's time in their headers; and, as
# built, with the stack protector and the checked string and memory
# functions.
# Usage: hardening.sh PACKAGES MANDELBROT.EXE MANDELBROT-DRAW.EXE SOURCE-DATE-EPOCH
set -euo pipefail
source "$(dirname "$0")/../lib/test-lib.sh"
packages=$1 epoch=$4
declare -A built=([mandelbrot]=$2 [mandelbrot-draw]=$3)
[ -f "$packages/mandelbrot-windows-x86_64.zip" ] ||
    skip "no zip in $packages (scripts/windows/build-project.sh makes it)"
unzip -q "$packages/mandelbrot-windows-x86_64.zip" -d "$work/zip"
[ -n "$epoch" ] || skip "the build has no date (cmake/SourceDateEpoch.cmake)"
commit_time=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
for program in mandelbrot mandelbrot-draw; do
    TZ=UTC x86_64-w64-mingw32-objdump -p "$work"/zip/*/"$program.exe" >"$work/$program.headers"
    for wanted in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
        check "$program.exe: $wanted" grep -q "$wanted" "$work/$program.headers"
    done
    check "$program.exe: the commit's time, $commit_time" grep -q "Time/Date[[:space:]]*$commit_time\$" "$work/$program.headers"
    x86_64-w64-mingw32-nm "${built[$program]}" >"$work/$program.symbols"
    check "$program.exe: the stack protector" grep -q ' T __stack_chk_fail$' "$work/$program.symbols"
    check "$program.exe: FORTIFY's checked functions" grep -q ' T __chk_fail$' "$work/$program.symbols"
done
finish "the programs hardened"
