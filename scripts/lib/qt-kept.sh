# Sourced by the scripts that cross-build Qt in a tree of their own (for
# Windows, for the web), after scripts/lib/tree.sh.
#
#   qt_use WHAT NAME PREFIX "PACKAGES" FILE... -- COMMAND...
#       Puts at PREFIX inside the tree a Qt that COMMAND (run in the tree, on
#       the processors $MANDELBROT_QT_CPUS names, else on this script's)
#       builds and installs there from Debian's qt6-base source. It is built
#       once and kept in CACHE, under a name made of the source package's
#       version and of everything that decides how it is built: the FILEs and
#       the versions of the tree's PACKAGES. The cache is
#       $MANDELBROT_QT_CACHE, or else /var/cache/mandelbrot-qt-NAME. One run
#       builds it at a time; the others wait for it.

qt_use() {
    local what=$1 cache=${MANDELBROT_QT_CACHE:-/var/cache/mandelbrot-qt-$2} prefix=$3 packages=$4 files=() version sum dir
    shift 4
    while [ "$1" != -- ]; do files+=("$1"); shift; done
    shift
    version=$(tree_run apt-cache showsrc qt6-base | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    [ -n "$version" ] || { echo "No qt6-base source package in the tree's apt sources." >&2; return 1; }
    # shellcheck disable=SC2086
    sum=$(cat "${files[@]}" <(tree_run dpkg-query -W $packages) | sha256sum | cut -c1-16)
    dir=$cache/$version-$sum
    mkdir -p "$cache" || return 1
    (
        flock 8
        if [ -f "$dir/VERSION" ]; then
            echo "Using the Qt kept in $dir"
        else
            tree_step "Building Qt for $what from Debian's source (once)" qt_build "$dir" "$prefix" "$@" || exit 1
        fi
        mkdir -p "$tree_root$prefix" && cp -a "$dir/." "$tree_root$prefix/"
    ) 8>"$cache/lock"
}

qt_build() {
    local dir=$1 prefix=$2
    shift 2
    tree_run ${MANDELBROT_QT_CPUS:+taskset -c "$MANDELBROT_QT_CPUS"} "$@" || return 1
    rm -rf "$dir.partial" && cp -a "$tree_root$prefix" "$dir.partial" && mv "$dir.partial" "$dir"
}
