#!/usr/bin/env bash
# Cross-builds the drawing core and its tests for Debian's other
# architectures, runs the tests there under qemu-user through CTest, and
# compares what the core makes of a fixed set of inputs (pictures, progress
# values, grid coordinates, conversions: tests/fractal/ArchitectureOutputs.cpp,
# CTest's label outputs) with the x86-64 build's, byte for byte.
#
# Each run in the table below builds with its architecture's toolchain file
# (cmake/linux-ARCHITECTURE.cmake), qemu-user emulating the processor named,
# and runs the tests its labels choose. Where vectors are scalable, the
# kernel's tests (label kernel) of the instruction sets named run again at
# other vector lengths, and the first set must count there: those runs take
# their architecture's build in turn, configured again for another processor
# (the kernel chooses its code at run time, and the tests are listed again).
#
# Works in Debian trees of its own (scripts/lib/tree.sh), set up once with
# Debian's cross compilers, each architecture's -dev packages and qemu-user,
# and kept between runs; this machine's packages are left alone. RVV is built
# in a Debian unstable tree: Debian 13's Highway (1.2) compiles RVV only as a
# baseline, not for choosing at run time, which needs Highway 1.3 and GCC 15.
#
# Usage: scripts/test-architectures.sh [--trees] [ARCHITECTURE...]
#   (default: all; x86-64's own run always comes too; --trees only makes the
#   trees, as CI does while its first step builds)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/tree.sh
mode=${1:-}
[ "$mode" != --trees ] || shift

# The slowest first (armel, whose doubles are emulated in software), so that
# the last to finish are short ones.
table=$(grep -v '^#' <<'EOF'
# run           architecture tree         qemu -cpu            labels instruction sets  doubles a vector
armel           armel        trixie-cross -                    -      -                 -
i386            i386         trixie-cross -                    -      -                 -
ppc64el         ppc64el      trixie-cross -                    -      -                 -
s390x           s390x        trixie-cross -                    -      -                 -
armhf           armhf        trixie-cross -                    -      -                 -
riscv64         riscv64      trixie-cross -                    -      -                 -
arm64           arm64        trixie-cross max,sve=off          -      -                 -
arm64-sve128    arm64        trixie-cross max,sve128=on        kernel SVE2              2
arm64-sve256    arm64        trixie-cross max,sve256=on        kernel SVE2|SVE          4
arm64-sve512    arm64        trixie-cross max,sve512=on        kernel SVE2              8
riscv64-rvv128  riscv64      sid-rvv      rv64,v=true,vlen=128 kernel RVV               2
riscv64-rvv256  riscv64      sid-rvv      rv64,v=true,vlen=256 kernel RVV               4
amd64           amd64        trixie-cross -                    -      -                 -
EOF
)
# SVE without SVE2 is tested at 256 bits, the length of Neoverse V1, which has
# SVE but not SVE2; arm64's own run has none, so that NEON counts there.

known=$(awk '$2 != "amd64" { print $2 }' <<<"$table" | sort -u | tr '\n' ' ')
for a in "$@"; do
    [[ " $known" == *" $a "* ]] || { echo "Unknown architecture $a; known: $known" >&2; exit 2; }
done
wanted=" ${*:-$known} amd64 "
table=$(awk -v wanted="$wanted" 'index(wanted, " " $2 " ")' <<<"$table")
trees=$(awk '{ print $3 }' <<<"$table" | sort -u)
cross() { sed -n 's/^set(MANDELBROT_CROSS \(.*\))$/\1/p' "cmake/linux-$1.cmake"; }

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
# Debian 13's for every architecture but RVV; unstable's for riscv64 alone.
declare -A release=([trixie-cross]=trixie [sid-rvv]=sid) setup
setup[trixie-cross]=$(setup_for "g++ cmake make libhwy-dev libgtest-dev libfast-float-dev qemu-user \
$(for a in $known; do printf 'g++-%s ' "$(cross "$a")"; done)" $known)
setup[sid-rvv]=$(setup_for "cmake make libfast-float-dev qemu-user g++-$(cross riscv64)" riscv64)

# One run inside a tree: RUN ARCHITECTURE CPU LABELS SETS, leaving in
# /root/runs/RUN the logs and the seconds of its build, the statuses of its
# tests and of its outputs, and the outputs.
run=$(
    cat <<'EOF'
run=$1 architecture=$2 cpu=$3 labels=$4 sets=$5
out=/root/runs/$run build=/root/build/$architecture
mkdir -p "$out"
options=(-DMANDELBROT_WINDOW=OFF -DMANDELBROT_DRIVER=OFF -DMANDELBROT_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "-DMANDELBROT_QEMU_CPU=${cpu#-}")
[ "$architecture" = amd64 ] || options+=(--toolchain "/root/project/cmake/linux-$architecture.cmake")
targets=() tests=(-LE outputs)
if [ "$labels" != - ]; then
    # The kernel's tests and the outputs alone. (A parameterised test's name may end in its value.)
    targets=(--target fast_escape_counts_tests architecture_outputs) tests=(-L "$labels" -R "/($sets)( |\$)")
fi
start=$SECONDS
{ cmake -S /root/project -B "$build" "${options[@]}" && cmake --build "$build" "${targets[@]}"; } \
    >"$out/build.log" 2>&1 || exit 1
echo $((SECONDS - start)) >"$out/build"
ctest --test-dir "$build" "${tests[@]}" --no-tests=error --timeout 1800 --output-on-failure --parallel \
    >"$out/tests.log" 2>&1
echo $? >"$out/tests"
ctest --test-dir "$build" -L outputs --no-tests=error -V >"$out/outputs.log" 2>&1
echo $? >"$out/outputs"
mv "$build/tests/architecture.outputs" "$out/" 2>/dev/null || true
echo "$run: built and tested in $((SECONDS - start)) s"
EOF
)

jobs=${MANDELBROT_JOBS:-$(nproc)}
results=$(mktemp -d "${TMPDIR:-/tmp}/architectures.XXXXXX")
trap 'rm -rf "$results"' EXIT

# The trees are made at once where they are missing: most of the time goes in
# fetching and unpacking.
scripts/install-deps.sh debootstrap
making=() status=0
for tree in $trees; do
    tree_step "Set-up tree $tree (cross compilers, -dev packages, qemu-user)" \
        tree_make "$tree" "${release[$tree]}" "${setup[$tree]}" >"$results/$tree.log" 2>&1 &
    making+=("$!")
done
for pid in "${making[@]}"; do wait "$pid" || status=1; done
for tree in $trees; do cat "$results/$tree.log"; done
[ "$status" -eq 0 ] || exit 1
[ "$mode" != --trees ] || exit 0

# Each tree's runs at once, make sharing its $jobs slots between their builds
# and CTest's tests (its job server), the runs of one architecture in turn;
# what they leave is kept out here.
for tree in $trees; do
    (
        tree_enter "$tree"
        tree_put_project
        mkdir -p "$tree_root/root/runs" && echo "$run" >"$tree_root/root/run.sh"
        awk -v tree="$tree" '$3 == tree {
            names = names " " $1
            rules = rules $1 ": " last[$2] "\n\t+@bash /root/run.sh " $1 " " $2 " " $4 " " $5 " \"" $6 "\"\n"
            last[$2] = $1 }
            END { printf "all:%s\n.PHONY: all%s\n%s", names, names, rules }' <<<"$table" >"$tree_root/root/runs.mk"
        tree_step "Builds and tests in $tree:$(awk -v tree="$tree" '$3 == tree { printf " %s", $1 }' <<<"$table"), \
$jobs at a time" tree_run make -k -s -j "$jobs" -C /root -f runs.mk || true
        cp -a "$tree_root/root/runs/." "$results/"
    )
done

# What each run came to, a line each.
failed=() held=() reference=$results/amd64/architecture.outputs
while read -r name _ _ _ _ sets lanes; do
    out=$results/$name
    if [ ! -f "$out/build" ]; then
        echo "$name: the build failed; the end of its log:"
        tail -n 30 "$out/build.log" 2>/dev/null || true
        failed+=("$name-build")
        continue
    fi
    line="$name: build $(cat "$out/build") s"
    tests=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 of \2 tests failed/p
        s/^Total Test time (real) = *\([0-9.]*\) sec$/ in \1 s/p' "$out/tests.log" | tr -d '\n')
    line+="; ${tests:-no tests ran}"
    if [ "$(cat "$out/tests")" != 0 ]; then
        grep -E 'Test +#.*(Failed|Timeout|Exception)|Failure$|Expected|Which is|actual|No tests' "$out/tests.log" |
            head -n 20 || true
        failed+=("$name-tests")
    fi
    counted=$(sed -n 's/^[0-9]*: Counted with //p' "$out/outputs.log" 2>/dev/null || true)
    if [ "$(cat "$out/outputs")" != 0 ] || [ ! -f "$out/architecture.outputs" ]; then
        line+="; the outputs failed"
        failed+=("$name-outputs")
    elif [ "$name" = amd64 ] || cmp -s "$reference" "$out/architecture.outputs"; then
        [ "$name" = amd64 ] || line+="; outputs x86-64's byte for byte ($(stat -c %s "$reference") bytes)"
    else
        line+="; outputs NOT x86-64's: $(cmp "$reference" "$out/architecture.outputs" 2>&1 || true)"
        failed+=("$name-outputs")
    fi
    line+="; counted with ${counted:-what it did not say}"
    expected="${sets%%|*}, $lanes points a vector"
    if [ "$lanes" != - ] && [ "$counted" != "$expected" ]; then
        line+=", NOT $expected"
        failed+=("$name-target")
    fi
    if [[ " ${failed[*]} " != *" $name-"* ]]; then held+=("$name"); fi
    echo "$line"
done <<<"$table"

[ ${#failed[@]} -eq 0 ] || { echo "Did not hold: ${failed[*]} failed${held:+ (held on ${held[*]})}."; exit 1; }
echo "Held: the core builds and its tests pass on ${held[*]}, the runs at other vector lengths with their" \
    "scalable vectors; their pictures, progress values, grid coordinates and conversions are x86-64's byte for byte."
