#!/usr/bin/env bash
# Cross-builds the drawing core and its tests for Debian's other
# architectures, runs the tests there under qemu-user, and compares what the
# core makes of a fixed set of inputs (pictures, progress values, grid
# coordinates, conversions: tests/fractal/ArchitectureOutputs.cpp) with the
# x86-64 build's, byte for byte.
#
# Works in a Debian 13 tree of its own (scripts/lib/tree.sh), set up once
# with Debian's cross compilers, each architecture's -dev packages and
# qemu-user, and kept between runs; this machine's packages are left alone.
#
# Usage: scripts/test-architectures.sh [ARCHITECTURE...]
#   (default: arm64 armel armhf i386 ppc64el riscv64 s390x)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/tree.sh

# For each of Debian's architectures: its cross compiler's prefix, its multiarch
# folder, CMake's name of its processor and qemu-user's.
all=(arm64 armel armhf i386 ppc64el riscv64 s390x)
declare -A compiler=([arm64]=aarch64-linux-gnu [armel]=arm-linux-gnueabi [armhf]=arm-linux-gnueabihf
    [i386]=i686-linux-gnu [ppc64el]=powerpc64le-linux-gnu [riscv64]=riscv64-linux-gnu [s390x]=s390x-linux-gnu)
declare -A multiarch=([arm64]=aarch64-linux-gnu [armel]=arm-linux-gnueabi [armhf]=arm-linux-gnueabihf
    [i386]=i386-linux-gnu [ppc64el]=powerpc64le-linux-gnu [riscv64]=riscv64-linux-gnu [s390x]=s390x-linux-gnu)
declare -A processor=([arm64]=aarch64 [armel]=arm [armhf]=arm [i386]=i686 [ppc64el]=ppc64le [riscv64]=riscv64
    [s390x]=s390x)
declare -A qemu=([arm64]=aarch64 [armel]=arm [armhf]=arm [i386]=i386 [ppc64el]=ppc64le [riscv64]=riscv64
    [s390x]=s390x)

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=("${all[@]}")
for a in "${architectures[@]}"; do
    [ -n "${compiler[$a]:-}" ] || { echo "Unknown architecture $a; known: ${all[*]}" >&2; exit 2; }
done

core_packages="g++ cmake make libhwy-dev libgtest-dev libfast-float-dev"
cross_packages=$(for a in "${all[@]}"; do printf 'g++-%s ' "${compiler[$a]}"; done)
# Where multiarch cannot install an architecture's -dev packages (its libc
# lagging behind or missing from the mirror), they are unpacked instead: the
# core needs only their headers, static libraries and CMake files.
setup=$(
    cat <<EOF
for a in ${all[*]}; do dpkg --add-architecture \$a; done
apt-get update -q
apt-get install -y -q --no-install-recommends $core_packages qemu-user $cross_packages
for a in ${all[*]}; do
    if ! apt-get install -y -q --no-install-recommends libhwy-dev:\$a libgtest-dev:\$a; then
        echo "Unpacking the -dev packages of \$a instead"
        runtime=\$(apt-cache depends libhwy-dev:\$a | sed -n 's/^ *Depends: \(libhwy[^:]*\).*/\1/p' | head -n 1)
        rm -rf /tmp/unpack && mkdir /tmp/unpack && cd /tmp/unpack
        apt-get download libhwy-dev:\$a "\$runtime:\$a" libgtest-dev:\$a
        for deb in ./*.deb; do dpkg -x "\$deb" /; done
        cd / && rm -rf /tmp/unpack
    fi
done
EOF
)

jobs=$(nproc)

# One task inside the tree: an architecture's build, one of its tests (by
# CTest's number) or its outputs. Each leaves "STATUS SECONDS" in
# /root/build/done/KIND.ARCH[.NUMBER], and its output in a log beside it.
task=$(
    cat <<'EOF'
kind=$1 arch=$2 number=${3:-}
build=/root/build/$arch done=/root/build/done/$kind.$arch${number:+.$number}
mapfile -t options </root/build/$arch.options
mapfile -t emulator </root/build/$arch.emulator
start=$EPOCHREALTIME
status=0
case $kind in
build)
    { cmake -S /root/project -B "$build" "${options[@]}" &&
        cmake --build "$build" --parallel 1; } >"$done.log" 2>&1 || status=$?
    # A warning fails the build, as everywhere in the project.
    [ "$status" -ne 0 ] || ! grep -q 'warning:' "$done.log" || status=1 ;;
test)
    (cd "$build" && ctest -I "$number,$number" --timeout 1800 --output-on-failure) >"$done.log" 2>&1 || status=$? ;;
outputs)
    "${emulator[@]}" "$build/tests/architecture_outputs" "$build.outputs" >"$done.log" 2>&1 || status=$? ;;
esac
echo "$status $(( (${EPOCHREALTIME/[.,]/} - ${start/[.,]/}) / 1000000 ))" >"$done"
EOF
)

# Runs the tasks listed on standard input, one a line, $jobs at a time.
pool() {
    tree_run xargs -P "$jobs" -L 1 bash /root/task.sh
}

# "STATUS SECONDS" of a task, or nothing if it never ran.
outcome() { cat "$tree_root/root/build/done/$1" 2>/dev/null || true; }

tree_step "Set-up tree trixie-cross (cross compilers, -dev packages, qemu-user)" \
    tree_make trixie-cross trixie "$setup"
tree_enter trixie-cross
mkdir -p "$tree_root/root/build/done"
echo "$task" >"$tree_root/root/task.sh"
tree_step "The last commit into the tree" tree_put_project

core_options=(-DMANDELBROT_WINDOW=OFF -DMANDELBROT_DRIVER=OFF -DMANDELBROT_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release)
printf '%s\n' "${core_options[@]}" >"$tree_root/root/build/amd64.options"
: >"$tree_root/root/build/amd64.emulator"
for a in "${architectures[@]}"; do
    c=${compiler[$a]}
    # The emulated programs find their architecture's C and C++ libraries
    # where the cross compiler keeps them.
    printf '%s\n' "qemu-${qemu[$a]}" -L "/usr/$c" >"$tree_root/root/build/$a.emulator"
    printf '%s\n' "${core_options[@]}" -DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=${processor[$a]}" \
        "-DCMAKE_CXX_COMPILER=$c-g++" "-DCMAKE_LIBRARY_ARCHITECTURE=${multiarch[$a]}" \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-${qemu[$a]};-L;/usr/$c" >"$tree_root/root/build/$a.options"
done

# The slowest first (armel, whose doubles are emulated in software), so that
# the last tasks to finish are short ones.
order=()
for a in armel i386 ppc64el s390x armhf riscv64 arm64; do
    if [[ " ${architectures[*]} " == *" $a "* ]]; then order+=("$a"); fi
done
order+=(amd64)

tree_step "Builds: ${order[*]}, $jobs at a time" pool < <(printf 'build %s\n' "${order[@]}") || true

# Every test and the outputs of every architecture that built: the vector
# kernel's tests (the longest) first, then the outputs, then the rest.
tasks=()
for a in "${order[@]}"; do
    [ "$(outcome "build.$a" | cut -d' ' -f1)" = 0 ] || continue
    tests=$(tree_run bash -c "cd /root/build/$a && ctest -N" | sed -n 's/^ *Test *#\([0-9]*\): \(.*\)$/\1 \2/p')
    while read -r n name; do
        if [[ $name == Targets/* ]]; then tasks+=("test $a $n"); fi
    done <<<"$tests"
    tasks+=("outputs $a")
    while read -r n name; do
        if [[ $name != Targets/* ]]; then tasks+=("test $a $n"); fi
    done <<<"$tests"
done
tree_step "Tests and outputs (under qemu-user but x86-64's), $jobs at a time" \
    pool < <(printf '%s\n' "${tasks[@]}") || true

# What each architecture came to, a line each.
failed=()
held=()
for a in amd64 "${architectures[@]}"; do
    read -r status seconds <<<"$(outcome "build.$a")"
    if [ "${status:-1}" != 0 ]; then
        echo "$a: the build failed; the end of its log:"
        tail -n 30 "$tree_root/root/build/done/build.$a.log" 2>/dev/null || true
        failed+=("$a-build")
        continue
    fi
    line="$a: build $seconds s"
    total=0 passed=0 count=0
    for result in "$tree_root/root/build/done/test.$a."*[0-9]; do
        [ -e "$result" ] || continue
        read -r status seconds <"$result"
        count=$((count + 1)) total=$((total + seconds))
        if [ "$status" = 0 ]; then
            passed=$((passed + 1))
        else
            grep -E 'Test +#|Failure|Expected|Which is|actual' "$result.log" | head -n 20 || true
        fi
    done
    line+="; $passed of $count tests passed, $total s of tests"
    [ "$count" -gt 0 ] && [ "$passed" -eq "$count" ] || failed+=("$a-tests")
    read -r status seconds <<<"$(outcome "outputs.$a")"
    if [ "${status:-1}" != 0 ]; then
        line+="; the outputs failed"
        failed+=("$a-outputs")
    elif [ "$a" = amd64 ]; then
        line+="; outputs $seconds s"
    elif [ "$(outcome outputs.amd64 | cut -d' ' -f1)" != 0 ]; then
        line+="; outputs $seconds s, not compared"
        failed+=("$a-outputs")
    elif cmp -s "$tree_root/root/build/amd64.outputs" "$tree_root/root/build/$a.outputs"; then
        line+="; outputs $seconds s, x86-64's byte for byte ($(stat -c %s "$tree_root/root/build/$a.outputs") bytes)"
        if [[ " ${failed[*]} " != *" $a-"* ]]; then held+=("$a"); fi
    else
        difference=$(cd "$tree_root/root/build" && cmp amd64.outputs "$a.outputs" 2>&1 || true)
        line+="; outputs $seconds s, NOT x86-64's: $difference"
        failed+=("$a-outputs")
    fi
    echo "$line"
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "Held: the core builds and its tests pass on x86-64 and ${architectures[*]}, and their pictures," \
        "progress values, grid coordinates and conversions are x86-64's byte for byte."
else
    echo "Did not hold: ${failed[*]} failed${held:+ (held on ${held[*]})}."
    exit 1
fi
