#!/usr/bin/env bash
# Builds the project as a Debian packager would, from outside: in a fresh
# copy of a pristine Debian 13 tree, as a user who is not root, with the
# minimal debian/ kept in tests/packager/ (dh with cmake, Rules-Requires-Root:
# no, no overrides). The layout is git-buildpackage's: the upstream tarball
# from git archive, and a git work tree of this checkout's HEAD with debian/
# committed on top. Only the Build-Depends are installed; the tests run
# (dh_auto_test), and those that cannot run here must skip, saying why. Then
# lintian on the source and the package, which must find nothing in
# upstream's files, and the driver's tests again under fakeroot.
# Usage: scripts/test-as-packager.sh
#
# The tree and the packages apt fetches are shared with
# scripts/test-on-debian.sh trixie. What was said is left in
# build/on-debian/packager-*.log.
set -euo pipefail
source "$(dirname "$0")/lib/tree.sh"
release=trixie
commit=$(git -C "$tree_project" rev-parse HEAD)
logs=$tree_project/build/on-debian
mkdir -p "$logs"
started=$SECONDS
home=/home/packager jobs=${MANDELBROT_JOBS:-$(nproc)}
project=$home/mandelbrot

tree_lock_apt_cache "$release"

summary() {
    echo "Debian $release as a packager, ${commit:0:12}: $1; $((SECONDS - started)) s in all"
}
# Runs STEP's COMMAND with its output in packager-STEP.log.
logged() {
    local step=$1
    shift
    tree_logged "$logs/packager-$step.log" "$@"
}
as_root() { tree_run bash -euo pipefail -c "$1"; }
# A login of the packager's own: a clean environment, no root, no fakeroot.
as_packager() {
    tree_run setpriv --reuid=packager --regid=packager --init-groups \
        env -i HOME=$home LANG=C.UTF-8 PATH=/usr/bin:/bin USER=packager LOGNAME=packager \
        bash -euo pipefail -c "cd $project && $1"
}

echo "Debian $release as a packager, commit ${commit:0:12}"
tree_step "Pristine $release tree" tree_make "$release-amd64" "$release" || { summary "no tree" >&2; exit 1; }
tree_step "Copy of the tree" tree_enter "$release-amd64" || { summary "no copy of the tree" >&2; exit 1; }
tree_mount --bind "$apt_cache" "$tree_root/var/cache/apt/archives"

# What every packager has: the compilers and dpkg's tools, and git.
tree_step "A packager's tools" logged tools as_root "
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends build-essential git
    useradd --create-home packager"
tree_step "Clone of ${commit:0:12}" tree_put_project "$project"
chroot "$tree_root" chown -R packager:packager "$project"

# The upstream tarball of the commit, and debian/ committed on top of it.
tree_step "Upstream tarball and debian/" logged source as_packager '
    version=$(dpkg-parsechangelog -l tests/packager/debian/changelog -S Version)
    version=${version%-*}
    git archive --format=tar --prefix="mandelbrot-$version/" HEAD | gzip -9n >"../mandelbrot_$version.orig.tar.gz"
    cp -r tests/packager/debian debian
    git add debian
    git -c user.name="A Debian Packager" -c user.email=packager@example.org commit -q -m "Debian packaging"
    ls -l ..'
tree_step "Build-Depends" logged build-depends as_root "
    cd $project && apt-get build-dep -y -qq --no-install-recommends ./"

# The build with its tests, then what it said of them: every test passed
# or was skipped with its reason, and the packager's flags stood.
build_checks() {
    local log=$logs/packager-build.log numbers number name reason missing=0
    grep -E '^[0-9]+% tests passed' "$log" || { echo "no tests ran" >&2; return 1; }
    numbers=$(sed -n 's/^[[:space:]]*\([0-9][0-9]*\) - .* (Skipped)$/\1/p' "$log")
    echo "Skipped, each with what it said:"
    for number in $numbers; do
        name=$(sed -n "s/^[[:space:]]*$number - \(.*\) (Skipped)\$/\1/p" "$log" | head -n 1)
        # A shell test's "SKIP: why", or the line after GoogleTest's "Skipped".
        reason=$(grep -E -A1 "^$number: (SKIP: |.*: Skipped\$)" "$log" | sed "s/^$number: //" |
            grep -v -E '^--$|: Skipped$' | head -n 1 || true)
        echo "  $name: ${reason:-(no reason given)}"
        [ -n "$reason" ] || missing=1
    done
    # Cases skipped inside a test that passed (a Qt Test row).
    sed -n 's/^[0-9]*: SKIP   : /  (a case, in a test that passed) /p' "$log"
    [ "$missing" -eq 0 ] || { echo "a test skipped without saying why" >&2; return 1; }
    grep -q 'Hardening: the flags given alone' "$log" || { echo "the build added hardening flags of its own" >&2; return 1; }
    ! grep -q -- '-U_FORTIFY_SOURCE' "$log" || { echo "the build replaced the packager's _FORTIFY_SOURCE" >&2; return 1; }
}
tree_step "dpkg-buildpackage, tests on" logged build as_packager "dpkg-buildpackage -us -uc -J$jobs" &&
    tree_step "Its tests" build_checks || { summary "the package did not build" >&2; exit 1; }

# Lintian on the source and the package. Tags on the packager's debian/
# alone are the fixture's, not upstream's, and are shown but allowed.
fixture_tags=(
    debian-watch-file-is-missing         # debian/watch names where upstream's releases are
    initial-upload-closes-no-bugs        # a real first upload closes its ITP bug
    upstream-metadata-file-is-missing    # debian/upstream/metadata names upstream's repository
)
lintian_checks() {
    local log=$logs/packager-lintian.log upstream
    upstream=$(grep -E '^[EWIPX]: ' "$log" | grep -v -w -F -f <(printf '%s\n' "${fixture_tags[@]%% *}") || true)
    grep -E '^[EWIPX]: ' "$log" || true
    [ -z "$upstream" ] || { echo "lintian finds fault with upstream's files:" >&2; echo "$upstream" >&2; return 1; }
}
tree_step "lintian" logged lintian-install as_root "apt-get install -y -qq --no-install-recommends lintian fakeroot"
tree_step "lintian on the source and the package" logged lintian as_packager \
    'lintian --pedantic -I -E --tag-display-limit 0 ../mandelbrot_*.changes || true' &&
    tree_step "What lintian found" lintian_checks || { summary "lintian finds fault" >&2; exit 1; }

# Under fakeroot the driver's tests must not take it for root.
tree_step "The driver's tests under fakeroot" logged fakeroot as_packager \
    'fakeroot ctest --test-dir obj-* --output-on-failure -R "^Driver"' ||
    { summary "the driver's tests fail under fakeroot" >&2; exit 1; }

summary "built, tested and checked as a packager would"
