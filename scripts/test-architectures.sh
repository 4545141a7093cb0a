#!/usr/bin/env bash
# Cross-builds the drawing core and its tests for Debian's other
# architectures, runs the tests there under qemu-user, and compares what the
# core makes of a fixed set of inputs (pictures, progress values, grid
# coordinates, conversions: tests/fractal/ArchitectureOutputs.cpp) with the
# x86-64 build's, byte for byte.
#
# Then the vector kernel again where vectors are scalable, on processors
# that qemu-user emulates at other vector lengths: its tests (CTest's label
# vector_kernel) and the outputs, with the instruction set that must count
# there: SVE2 (and SVE) on arm64 at 128, 256 and 512 bits, RVV on riscv64 at
# 128 and 256 bits.
#
# Works in a Debian 13 tree of its own (scripts/lib/tree.sh), set up once
# with Debian's cross compilers, each architecture's -dev packages and
# qemu-user, and kept between runs; this machine's packages are left alone.
# RVV is built in a Debian unstable tree beside it: Debian 13's Highway
# (1.2) compiles RVV only as a baseline, not for choosing at run time, which
# needs Highway 1.3 and GCC 15.
#
# Usage: scripts/test-architectures.sh [ARCHITECTURE...]
#   (default: arm64 armel armhf i386 ppc64el riscv64 s390x; arm64 and riscv64
#   bring their runs at other vector lengths)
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
# The script that sets a tree up once: PACKAGES, then the -dev packages of
# each ARCHITECTURE. Where multiarch cannot install an architecture's -dev
# packages (its libc lagging behind or missing from the mirror), they are
# unpacked instead: the core needs only their headers, static libraries and
# CMake files.
setup_for() {
    local packages=$1
    shift
    cat <<EOF
for a in $*; do dpkg --add-architecture \$a; done
apt-get update -q
apt-get install -y -q --no-install-recommends $packages
for a in $*; do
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
}
setup=$(setup_for "$core_packages qemu-user $cross_packages" "${all[@]}")
# RVV's tree, Debian unstable: riscv64's alone.
setup_rvv=$(setup_for "cmake make libfast-float-dev qemu-user g++-${compiler[riscv64]}" riscv64)

# Runs at other vector lengths: the architecture whose build they run, the
# processor qemu-user emulates (its -cpu), and what must count there.
declare -A run_arch=([arm64-sve128]=arm64 [arm64-sve256]=arm64 [arm64-sve512]=arm64
    [riscv64-rvv128]=riscv64 [riscv64-rvv256]=riscv64)
declare -A run_cpu=([arm64-sve128]=max,sve128=on [arm64-sve256]=max,sve256=on [arm64-sve512]=max,sve512=on
    [riscv64-rvv128]=rv64,v=true,vlen=128 [riscv64-rvv256]=rv64,v=true,vlen=256)
declare -A run_counts=([arm64-sve128]="SVE2, 2 points a vector" [arm64-sve256]="SVE2, 4 points a vector"
    [arm64-sve512]="SVE2, 8 points a vector" [riscv64-rvv128]="RVV, 2 points a vector"
    [riscv64-rvv256]="RVV, 4 points a vector")
# The plain arm64 run's processor has no SVE, so that NEON counts there.
run_cpu[arm64]=max,sve=off

jobs=$(nproc)

# One task inside a tree: a build, one of a run's tests (by CTest's number)
# or its outputs. A run is an architecture's build on the processor its
# RUN.cpu names (qemu-user's -cpu; empty for its default). Each task leaves
# "STATUS SECONDS" in /root/build/done/KIND.NAME[.NUMBER], and its output in
# a log beside it.
task=$(
    cat <<'EOF'
kind=$1 name=$2 number=${3:-}
build=/root/build/$name done=/root/build/done/$kind.$name${number:+.$number}
mapfile -t options </root/build/$name.options
mapfile -t emulator </root/build/$name.emulator
mapfile -t targets </root/build/$name.targets
cpu=$(cat /root/build/$name.cpu)
[ -z "$cpu" ] || export QEMU_CPU=$cpu
start=$EPOCHREALTIME
status=0
case $kind in
build)
    { cmake -S /root/project -B "$build" "${options[@]}" &&
        cmake --build "$build" --parallel 1 ${targets[@]:+--target "${targets[@]}"}; } >"$done.log" 2>&1 ||
        status=$? ;;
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

core_options=(-DMANDELBROT_WINDOW=OFF -DMANDELBROT_DRIVER=OFF -DMANDELBROT_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
# The kernel's tests and the outputs: all that a run at another vector length builds.
run_targets=(fast_escape_counts_tests architecture_outputs)

# Readies the entered tree for building and running NAME, an architecture
# or a run: the project, the task, and NAME's options, emulator, targets and
# processor.
prepare() {
    local name=$1 a=${run_arch[$1]:-$1} c
    c=${compiler[$a]:-}
    mkdir -p "$tree_root/root/build/done"
    echo "$task" >"$tree_root/root/task.sh"
    [ -d "$tree_root/root/project" ] || tree_step "The last commit into the tree" tree_put_project
    printf '%s\n' "${run_cpu[$name]:-}" >"$tree_root/root/build/$name.cpu"
    if [ -z "$c" ]; then  # x86-64's own
        printf '%s\n' "${core_options[@]}" >"$tree_root/root/build/$name.options"
        : >"$tree_root/root/build/$name.emulator"
        : >"$tree_root/root/build/$name.targets"
        return
    fi
    # The emulated programs find their architecture's C and C++ libraries
    # where the cross compiler keeps them.
    printf '%s\n' "qemu-${qemu[$a]}" -L "/usr/$c" >"$tree_root/root/build/$name.emulator"
    printf '%s\n' "${core_options[@]}" -DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=${processor[$a]}" \
        "-DCMAKE_CXX_COMPILER=$c-g++" "-DCMAKE_LIBRARY_ARCHITECTURE=${multiarch[$a]}" \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-${qemu[$a]};-L;/usr/$c" >"$tree_root/root/build/$name.options"
    if [ "$name" = "$a" ]; then
        : >"$tree_root/root/build/$name.targets"
    else
        printf '%s\n' "${run_targets[@]}" >"$tree_root/root/build/$name.targets"
    fi
}

# The tasks of NAMEs that built: for an architecture, the vector kernel's
# tests (CTest's label vector_kernel, the longest) first, then the outputs,
# then the rest; for a run, the kernel's tests and the outputs. The tests are
# listed on the processor they will run on.
test_tasks() {
    local name n
    for name in "$@"; do
        [ "$(outcome "build.$name" | cut -d' ' -f1)" = 0 ] || continue
        list() {
            tree_run bash -c "cpu=\$(cat /root/build/$name.cpu); [ -z \"\$cpu\" ] || export QEMU_CPU=\$cpu
                cd /root/build/$name && ctest -N $*" | sed -n 's/^ *Test *#\([0-9]*\):.*$/\1/p'
        }
        for n in $(list -L vector_kernel); do echo "test $name $n"; done
        echo "outputs $name"
        if [ -z "${run_arch[$name]:-}" ]; then
            for n in $(list -LE vector_kernel); do echo "test $name $n"; done
        fi
    done
}

# The slowest first (armel, whose doubles are emulated in software), so that
# the last tasks to finish are short ones.
order=()
for a in armel i386 ppc64el s390x armhf riscv64 arm64; do
    if [[ " ${architectures[*]} " == *" $a "* ]]; then order+=("$a"); fi
done
order+=(amd64)
runs=()
for r in arm64-sve128 arm64-sve256 arm64-sve512; do
    if [[ " ${architectures[*]} " == *" ${run_arch[$r]} "* ]]; then runs+=("$r"); fi
done
rvv_runs=()
for r in riscv64-rvv128 riscv64-rvv256; do
    if [[ " ${architectures[*]} " == *" ${run_arch[$r]} "* ]]; then rvv_runs+=("$r"); fi
done

tree_step "Set-up tree trixie-cross (cross compilers, -dev packages, qemu-user)" \
    tree_make trixie-cross trixie "$setup"
if [ ${#rvv_runs[@]} -gt 0 ]; then
    tree_step "Set-up tree sid-rvv (riscv64's cross compiler, -dev packages, qemu-user)" \
        tree_make sid-rvv sid "$setup_rvv"
fi

# RVV's runs first, in their own tree and a shell of their own (one tree a
# shell); what they leave is kept beside the other tree's.
rvv_done=$(mktemp -d "${TMPDIR:-/tmp}/rvv-done.XXXXXX")
if [ ${#rvv_runs[@]} -gt 0 ]; then
    (
        tree_enter sid-rvv
        for r in "${rvv_runs[@]}"; do prepare "$r"; done
        tree_step "Builds: ${rvv_runs[*]} (Debian unstable), $jobs at a time" \
            pool < <(printf 'build %s\n' "${rvv_runs[@]}") || true
        tree_step "Tests and outputs of ${rvv_runs[*]} under qemu-user, $jobs at a time" \
            pool < <(test_tasks "${rvv_runs[@]}") || true
        cp -a "$tree_root/root/build/done/." "$tree_root/root/build/"*.outputs "$rvv_done/" 2>/dev/null || true
    ) || true
fi

tree_enter trixie-cross
for name in "${order[@]}" "${runs[@]}"; do prepare "$name"; done
cp -a "$rvv_done/." "$tree_root/root/build/done/"
mv "$tree_root/root/build/done/"*.outputs "$tree_root/root/build/" 2>/dev/null || true
rm -rf "$rvv_done"

tree_step "Builds: ${order[*]} ${runs[*]}, $jobs at a time" \
    pool < <(printf 'build %s\n' "${order[@]}" "${runs[@]}") || true
tree_step "Tests and outputs (under qemu-user but x86-64's), $jobs at a time" \
    pool < <(test_tasks "${order[@]}" "${runs[@]}") || true

# What each architecture and run came to, a line each.
failed=()
held=()
for a in amd64 "${architectures[@]}" "${runs[@]}" "${rvv_runs[@]}"; do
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
    counted=$(sed -n 's/^Counted with //p' "$tree_root/root/build/done/outputs.$a.log" 2>/dev/null || true)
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
    else
        difference=$(cd "$tree_root/root/build" && cmp amd64.outputs "$a.outputs" 2>&1 || true)
        line+="; outputs $seconds s, NOT x86-64's: $difference"
        failed+=("$a-outputs")
    fi
    line+="; counted with ${counted:-what it did not say}"
    # At another vector length, the instruction set that must count there
    # counted, and its tests are among those that passed.
    expected=${run_counts[$a]:-}
    if [ -n "$expected" ]; then
        target=${expected%%,*}
        if [ "$counted" != "$expected" ]; then
            line+=", NOT $expected"
            failed+=("$a-target")
        elif ! grep -qs "/$target\$" <(sed -n 's/^ *[0-9/]* *Test *#[0-9]*: \([^ ]*\) .*Passed.*/\1/p' \
            "$tree_root/root/build/done/test.$a."*[0-9].log); then
            line+=", but none of $target's tests passed"
            failed+=("$a-target")
        fi
    fi
    if [[ " ${failed[*]} " != *" $a-"* ]]; then held+=("$a"); fi
    echo "$line"
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "Held: the core builds and its tests pass on x86-64 and ${architectures[*]}, and at the other vector" \
        "lengths ${runs[*]} ${rvv_runs[*]} with their scalable vectors; their pictures, progress values, grid" \
        "coordinates and conversions are x86-64's byte for byte."
else
    echo "Did not hold: ${failed[*]} failed${held:+ (held on ${held[*]})}."
    exit 1
fi
