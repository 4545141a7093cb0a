# Sourced from the project's folder by the scripts that cross-build in a
# Debian tree of their own (scripts/build-windows.sh, scripts/build-web.sh),
# after their options are read: it sets $project, $jobs
# ($MANDELBROT_JOBS, default all processors) and $started, and hands a
# SOURCE_DATE_EPOCH set here on to what runs in the tree.
#
#   cross_tree TITLE RELEASE NAME "PACKAGES" [SETUP]
#       Makes (once, kept) and enters a tree of RELEASE with Debian's source
#       packages listed, the PACKAGES and what every cross build needs
#       installed and then SETUP run, and puts the last commit into it at
#       /root/project. The tree is named NAME and a sum of all that, so that
#       a run of another version of the script (another branch, CI beside a
#       developer) never remakes the tree under this one.
#   cross_collect OUT PATH...
#       Empties OUT and copies into it each PATH of the tree's /root/out.

project=$PWD
jobs=${MANDELBROT_JOBS:-$(nproc)}
started=$SECONDS
source scripts/lib/tree.sh
source scripts/lib/qt-kept.sh
[ -z "${SOURCE_DATE_EPOCH:-}" ] || tree_environment+=("SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")

cross_tree() {
    local title=$1 release=$2 name=$3 setup
    # The host's Qt tools (moc, uic, rcc), and a native compiler with Qt,
    # Highway, fast_float, libacl and libattr for the icon and the driver,
    # built here.
    setup="sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/sources.list
apt-get update -qq
apt-get install -y -qq --no-install-recommends cmake ninja-build dpkg-dev xz-utils ca-certificates git zip \\
    g++ qt6-base-dev qt6-base-dev-tools libhwy-dev libfast-float-dev libacl1-dev libattr1-dev $4
${5:-}"
    name=$name-$(printf '%s' "$setup" | sha256sum | cut -c1-8)
    tree_step "$title" tree_make "$name" "$release" "$setup" || return 1
    tree_enter "$name"
    tree_step "The last commit into the tree" tree_put_project
}

cross_collect() {
    local out=$1 path
    shift
    rm -rf "$out" && mkdir -p "$out"
    for path in "$@"; do cp -a "$tree_root/root/out/$path" "$out/"; done
    ls -l "$out"
}
