#!/usr/bin/env bash
# Cross-builds the drawing core and its tests for Debian's other
# architectures, runs the tests there under qemu-user, and compares what the
# core makes of a fixed set of inputs (pictures, progress values, grid
# coordinates, conversions: tests/fractal/ArchitectureOutputs.cpp) with the
# x86-64 build's, byte for byte.
#
# Then the vector kernel again where vectors are scalable, on processors
# that qemu-user emulates at other vector lengths: its tests (CTest's label
# kernel) and the outputs, with the instruction set that must count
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

# Runs at other vector lengths: the build they run (an architecture's, of
# the kernel's tests and the outputs alone, one for all its runs), the
# processor qemu-user emulates (its -cpu), the instruction sets whose tests
# they run (the scalable ones, SVE at 256 bits alone, where processors
# without SVE2 have it: the rest run in the architecture's own run), and
# what must count there.
declare -A run_build=([arm64-sve128]=arm64-sve [arm64-sve256]=arm64-sve [arm64-sve512]=arm64-sve
    [riscv64-rvv128]=riscv64-rvv [riscv64-rvv256]=riscv64-rvv)
declare -A build_arch=([arm64-sve]=arm64 [riscv64-rvv]=riscv64)
declare -A run_cpu=([arm64-sve128]=max,sve128=on [arm64-sve256]=max,sve256=on [arm64-sve512]=max,sve512=on
    [riscv64-rvv128]=rv64,v=true,vlen=128 [riscv64-rvv256]=rv64,v=true,vlen=256)
declare -A run_tested=([arm64-sve128]=SVE2 [arm64-sve256]="SVE2|SVE" [arm64-sve512]=SVE2
    [riscv64-rvv128]=RVV [riscv64-rvv256]=RVV)
declare -A run_counts=([arm64-sve128]="SVE2, 2 points a vector" [arm64-sve256]="SVE2, 4 points a vector"
    [arm64-sve512]="SVE2, 8 points a vector" [riscv64-rvv128]="RVV, 2 points a vector"
    [riscv64-rvv256]="RVV, 4 points a vector")
# The plain arm64 run's processor has no SVE, so that NEON counts there.
run_cpu[arm64]=max,sve=off

jobs=$(nproc)

# One task inside a tree: a build, one of a run's tests (by CTest's number)
# or its outputs. A run is a build on the processor its RUN.cpu names
# (qemu-user's -cpu; empty for its default); an architecture's own run has
# its name. Each task leaves "STATUS SECONDS" in
# /root/build/done/KIND.NAME[.NUMBER], and its output in a log beside it.
task=$(
    cat <<'EOF'
kind=$1 name=$2 number=${3:-}
done=/root/build/done/$kind.$name${number:+.$number}
folder=$name
[ "$kind" = build ] || folder=$(cat /root/build/$name.build)
build=/root/build/$folder
mapfile -t options </root/build/$folder.options
mapfile -t emulator </root/build/$folder.emulator
mapfile -t targets </root/build/$folder.targets
cpu=$(cat /root/build/$name.cpu 2>/dev/null || true)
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
    "${emulator[@]}" "$build/tests/architecture_outputs" "/root/build/$name.outputs" >"$done.log" 2>&1 ||
        status=$? ;;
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

# Readies the entered tree: the project, the task, and for each NAME, a
# build or a run, what the task reads of it.
prepare() {
    local name a c file
    mkdir -p "$tree_root/root/build/done"
    echo "$task" >"$tree_root/root/task.sh"
    [ -d "$tree_root/root/project" ] || tree_step "The last commit into the tree" tree_put_project
    for name in "$@"; do
        file=$tree_root/root/build/$name
        printf '%s\n' "${run_cpu[$name]:-}" >"$file.cpu"
        if [ -n "${run_build[$name]:-}" ]; then
            echo "${run_build[$name]}" >"$file.build"
            continue
        fi
        echo "$name" >"$file.build"
        a=${build_arch[$name]:-$name}
        c=${compiler[$a]:-}
        if [ "$a" = "$name" ]; then : >"$file.targets"; else printf '%s\n' "${run_targets[@]}" >"$file.targets"; fi
        if [ -z "$c" ]; then  # x86-64's own
            printf '%s\n' "${core_options[@]}" >"$file.options"
            : >"$file.emulator"
            continue
        fi
        # The emulated programs find their architecture's C and C++ libraries
        # where the cross compiler keeps them.
        printf '%s\n' "qemu-${qemu[$a]}" -L "/usr/$c" >"$file.emulator"
        printf '%s\n' "${core_options[@]}" -DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=${processor[$a]}" \
            "-DCMAKE_CXX_COMPILER=$c-g++" "-DCMAKE_LIBRARY_ARCHITECTURE=${multiarch[$a]}" \
            "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-${qemu[$a]};-L;/usr/$c" >"$file.options"
    done
}

# The numbers of the tests that CTEST-OPTIONS choose in RUN's build, listed
# on the processor they will run on.
list_tests() {
    local run=$1
    shift
    tree_run bash -c "cpu=\$(cat /root/build/$run.cpu); [ -z \"\$cpu\" ] || export QEMU_CPU=\$cpu
        cd /root/build/\$(cat /root/build/$run.build) && ctest -N $*" | sed -n 's/^ *Test *#\([0-9]*\):.*$/\1/p'
}

# The tasks of the RUNs whose build built: for an architecture's own run,
# the vector kernel's tests (CTest's label kernel, the longest)
# first, then the outputs, then the rest; for a run at another vector
# length, the kernel's tests of its scalable instruction sets and the outputs.
test_tasks() {
    local run n
    for run in "$@"; do
        [ "$(outcome "build.$(cat "$tree_root/root/build/$run.build")" | cut -d' ' -f1)" = 0 ] || continue
        if [ -n "${run_build[$run]:-}" ]; then
            # (With some of CMake's versions, the name of a parameterised test ends in its value.)
            for n in $(list_tests "$run" -L kernel -R "'/(${run_tested[$run]})( |\$)'"); do echo "test $run $n"; done
            echo "outputs $run"
            continue
        fi
        for n in $(list_tests "$run" -L kernel); do echo "test $run $n"; done
        echo "outputs $run"
        for n in $(list_tests "$run" -LE kernel); do echo "test $run $n"; done
    done
}

# The slowest first (armel, whose doubles are emulated in software), so that
# the last tasks to finish are short ones.
order=()
for a in armel i386 ppc64el s390x armhf riscv64 arm64; do
    if [[ " ${architectures[*]} " == *" $a "* ]]; then order+=("$a"); fi
done
order+=(amd64)
runs=() builds=()
for r in arm64-sve128 arm64-sve256 arm64-sve512; do
    if [[ " ${architectures[*]} " == *" ${build_arch[${run_build[$r]}]} "* ]]; then runs+=("$r"); fi
done
[ ${#runs[@]} -eq 0 ] || builds+=(arm64-sve)
rvv_runs=()
for r in riscv64-rvv128 riscv64-rvv256; do
    if [[ " ${architectures[*]} " == *" ${build_arch[${run_build[$r]}]} "* ]]; then rvv_runs+=("$r"); fi
done

# The two trees are made at once where they are missing: most of the time
# goes in fetching and unpacking.
scripts/install-deps.sh debootstrap
rvv_tree_log=$(mktemp "${TMPDIR:-/tmp}/sid-rvv.XXXXXX")
if [ ${#rvv_runs[@]} -gt 0 ]; then
    tree_make sid-rvv sid "$setup_rvv" >"$rvv_tree_log" 2>&1 &
    rvv_tree=$!
fi
tree_step "Set-up tree trixie-cross (cross compilers, -dev packages, qemu-user)" \
    tree_make trixie-cross trixie "$setup"
if [ ${#rvv_runs[@]} -gt 0 ]; then
    status=0
    tree_step "Set-up tree sid-rvv (riscv64's cross compiler, -dev packages, qemu-user), made beside it" \
        wait "$rvv_tree" || status=$?
    cat "$rvv_tree_log"
    [ "$status" -eq 0 ] || exit "$status"
fi
rm -f "$rvv_tree_log"

# RVV's runs first, in their own tree and a shell of their own (one tree a
# shell); what they leave is kept beside the other tree's.
rvv_done=$(mktemp -d "${TMPDIR:-/tmp}/rvv-done.XXXXXX")
if [ ${#rvv_runs[@]} -gt 0 ]; then
    (
        tree_enter sid-rvv
        prepare riscv64-rvv "${rvv_runs[@]}"
        tree_step "Build: riscv64-rvv (Debian unstable)" pool < <(echo build riscv64-rvv) || true
        tree_step "Tests and outputs of ${rvv_runs[*]} under qemu-user, $jobs at a time" \
            pool < <(test_tasks "${rvv_runs[@]}") || true
        cp -a "$tree_root/root/build/done/." "$tree_root/root/build/"*.outputs "$rvv_done/" 2>/dev/null || true
    ) || true
fi

tree_enter trixie-cross
prepare "${order[@]}" "${builds[@]}" "${runs[@]}"
cp -a "$rvv_done/." "$tree_root/root/build/done/"
mv "$tree_root/root/build/done/"*.outputs "$tree_root/root/build/" 2>/dev/null || true
rm -rf "$rvv_done"

tree_step "Builds: ${order[*]} ${builds[*]}, $jobs at a time" \
    pool < <(printf 'build %s\n' "${order[@]}" "${builds[@]}") || true
tree_step "Tests and outputs (under qemu-user but x86-64's), $jobs at a time" \
    pool < <(test_tasks "${order[@]}" "${runs[@]}") || true

# What each architecture and run came to, a line each.
failed=()
held=()
for a in amd64 "${architectures[@]}" "${runs[@]}" "${rvv_runs[@]}"; do
    b=${run_build[$a]:-$a}
    read -r status seconds <<<"$(outcome "build.$b")"
    if [ "${status:-1}" != 0 ]; then
        echo "$a: the build $b failed; the end of its log:"
        tail -n 30 "$tree_root/root/build/done/build.$b.log" 2>/dev/null || true
        failed+=("$a-build")
        continue
    fi
    line="$a: build${run_build[$a]:+ $b} $seconds s"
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
        elif ! sed -n 's/^ *[0-9/]* *Test *#[0-9]*: \([^ ]*\) .*Passed.*/\1/p' \
            "$tree_root/root/build/done/test.$a."*[0-9].log 2>/dev/null | grep -q "/$target\$"; then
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
