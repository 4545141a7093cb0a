# Sourced by the scripts that work in Debian trees of their own (another
# release, other architectures' tools, the Windows cross build), so that the
# machine's own packages are never touched.
#
#   tree_make NAME RELEASE [SETUP]
#       A tree of RELEASE (debootstrap --variant=minbase), kept in
#       $tree_cache/NAME between runs and made afresh when missing. SETUP, a
#       shell script's text, is run inside it once as root when it is made
#       (to install what a script needs every time); the tree is made afresh
#       whenever RELEASE or SETUP change. Without SETUP the tree is pristine.
#       The mirror is the one this machine's apt sources name.
#   tree_enter NAME [plain]
#       A throw-away copy of that tree at $tree_root (an overlay on it, or a
#       plain copy where overlays cannot be mounted or where "plain" asks for
#       one: a root that is not a mount point, as in a container), with /proc, /sys, /dev,
#       /dev/pts and /dev/shm mounted and DNS from this machine. On every exit
#       of the sourcing script a trap ends each process running inside the
#       copy, unmounts in reverse order and removes the copy. One copy per
#       script.
#   tree_put_project [FOLDER]
#       Clones the last commit of this checkout (HEAD; what is not committed
#       is not taken) into FOLDER inside the copy (default /root/project),
#       with its history, so that what is tested there is what was committed.
#   tree_run COMMAND...
#       Runs COMMAND as root inside the copy, with a clean environment.
#   tree_run_unprivileged COMMAND...
#       The same, as root without CAP_SYS_ADMIN (as in a container that
#       mounts nothing): no mount, no namespace of its own.
#   tree_lock_apt_cache RELEASE
#       Sets $apt_cache to the packages kept for RELEASE between runs
#       (under $MANDELBROT_APT_CACHE, default /var/cache/mandelbrot-apt),
#       waiting while another run uses it: apt allows one user at a time.
#       The lock holds until the script ends.
#   tree_logged LOG COMMAND...
#       Runs COMMAND with its output in LOG, and shows the end of it if it
#       fails. It runs in the background so that Ctrl-C ends the script at
#       once (apt holds back an interrupt while dpkg works); the trap then
#       ends what runs in the tree.
#   tree_step TITLE COMMAND...
#       Runs COMMAND, printing TITLE before and how long it took after.
#
# Needs root. Trees live under $MANDELBROT_TREE_CACHE (default
# /var/cache/mandelbrot-trees), outside any clone.

[ "$(id -u)" -eq 0 ] || { echo "$0 makes and enters Debian trees, which needs root: run it again as root." >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

tree_cache=${MANDELBROT_TREE_CACHE:-/var/cache/mandelbrot-trees}
tree_project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree_root=""
tree_mounts=()
tree_scratch=""

tree_lock_apt_cache() {
    apt_cache=${MANDELBROT_APT_CACHE:-/var/cache/mandelbrot-apt}/$1
    mkdir -p "$apt_cache"
    exec 8>"$apt_cache.lock"
    if ! flock -n 8; then
        echo "Waiting for another run on $1 to finish with its package cache"
        flock 8
    fi
}

tree_logged() {
    local log=$1 status=0
    shift
    "$@" >"$log" 2>&1 &
    wait "$!" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "-- the end of $log:"
        tail -n 40 "$log"
    fi
    return "$status"
}

tree_step() {
    local title=$1 start=$SECONDS status=0
    shift
    echo "== $title"
    "$@" || status=$?
    echo "== $title: $((SECONDS - start)) s$([ "$status" -eq 0 ] || echo ", failed with status $status")"
    return "$status"
}

# The Debian mirror of this machine's own apt sources: the first URI given
# for a suite that is neither security nor a backport, in either format.
tree_mirror() {
    local mirror=""
    if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
        mirror=$(awk '
            function take() { if (uri != "" && suites != "" && suites !~ /security|backports/ && uri ~ /debian/) { print uri; exit } }
            /^[[:space:]]*$/ { take(); uri = ""; suites = ""; next }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { $1 = ""; suites = $0 }
            tolower($1) == "enabled:" && tolower($2) == "no" { uri = ""; suites = "" }
            END { take() }
        ' /etc/apt/sources.list.d/*.sources | head -n 1)
    fi
    if [ -z "$mirror" ] && [ -r /etc/apt/sources.list ]; then
        mirror=$(awk '$1 == "deb" {
                i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) !~ /security|backports/) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$mirror" ] || { echo "No Debian mirror found in this machine's apt sources." >&2; return 1; }
    echo "${mirror%/}"
}

# Mounts what programs inside ROOT expect, recording each mount.
tree_attach() {
    local root=$1
    tree_mount -t proc proc "$root/proc"
    tree_mount -t sysfs sysfs "$root/sys"
    tree_mount --bind /dev "$root/dev"
    # What is mounted inside stays there, whatever this machine's propagation.
    mount --make-private "$root/dev"
    tree_mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    tree_mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

tree_mount() {
    mount "$@" || return 1
    tree_mounts+=("${*: -1}")
}

# Every process whose root is ROOT.
tree_processes() {
    local root=$1 link pid
    for link in /proc/[0-9]*/root; do
        pid=${link#/proc/}
        pid=${pid%/root}
        if [ "$(readlink "$link" 2>/dev/null)" = "$root" ]; then echo "$pid"; fi
    done
    return 0
}

# Ends every process inside ROOT, then undoes the mounts in reverse order.
tree_detach() {
    local root=$1 i
    end_processes tree_processes "$root"
    for ((i = ${#tree_mounts[@]} - 1; i >= 0; i--)); do
        umount "${tree_mounts[i]}" 2>/dev/null || umount -l "${tree_mounts[i]}" || true
    done
    tree_mounts=()
    ! findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"
}

tree_make() {
    mkdir -p "$tree_cache"
    # One maker of a tree at a time; others wait for it, then use it.
    (
        flock 9
        tree_make_locked "$@"
    ) 9>"$tree_cache/$1.lock"
}

tree_make_locked() {
    local release=$2 setup=${3:-} pristine="$tree_cache/$1" log="$tree_cache/$1.log" sum
    sum=$(printf '%s\n%s' "$release" "$setup" | sha256sum | cut -c1-16)
    [ -f "$pristine/.complete" ] && [ "$(cat "$pristine/.complete")" = "$sum" ] && return 0
    local mirror
    "$tree_project/scripts/install-deps.sh" debootstrap
    mirror=$(tree_mirror) || return 1
    rm -rf --one-file-system "$pristine" "$pristine.partial"
    echo "Making a $release tree in $pristine from $mirror"
    debootstrap --variant=minbase "$release" "$pristine.partial" "$mirror" >"$log" 2>&1 ||
        { tree_make_failed debootstrap "$log" "$pristine.partial"; return; }
    # Debian serves some suites (unstable among them) as snapshots whose
    # Release files are past their Valid-Until date.
    echo 'Acquire::Check-Valid-Until "false";' >"$pristine.partial/etc/apt/apt.conf.d/99no-valid-until"
    echo "deb $mirror $release main" >"$pristine.partial/etc/apt/sources.list"
    if [ -n "$setup" ]; then
        echo "Setting the tree up"
        (
            # No set -e here, being left of ||: each failure is passed on.
            trap 'tree_detach "$pristine.partial" || exit 1' EXIT
            tree_attach "$pristine.partial" &&
                chroot "$pristine.partial" /usr/bin/env -i "${tree_environment[@]}" bash -euo pipefail -c "$setup"
        ) >>"$log" 2>&1 || { tree_make_failed "Setting the tree up" "$log" "$pristine.partial"; return; }
    fi
    rm -f "$pristine.partial/var/cache/apt/archives/"*.deb
    echo "$sum" >"$pristine.partial/.complete"
    mv "$pristine.partial" "$pristine"
}

# Says why a tree could not be made, and removes what was made of it.
tree_make_failed() {
    echo "$1 failed; its log: $2" >&2
    tail -n 20 "$2" >&2
    rm -rf --one-file-system "$3"
    return 1
}

tree_enter() {
    local pristine="$tree_cache/$1" copy=${2:-overlay}
    [ -f "$pristine/.complete" ] || { echo "No tree $1: make it first." >&2; return 1; }
    trap tree_leave EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    tree_scratch=$(mktemp -d "${TMPDIR:-/tmp}/tree-$1.XXXXXX")
    tree_root="$tree_scratch/root"
    mkdir -p "$tree_scratch"/{upper,work,root}
    if [ "$copy" = plain ] ||
        ! tree_mount -t overlay overlay -o "lowerdir=$pristine,upperdir=$tree_scratch/upper,workdir=$tree_scratch/work" \
            "$tree_root" 2>/dev/null; then
        cp -a "$pristine/." "$tree_root/"
    fi
    tree_attach "$tree_root"
    chmod 1777 "$tree_root/tmp"
}

tree_leave() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    if [ -n "$tree_root" ]; then
        tree_detach "$tree_root" || { echo "Mounts left under $tree_root" >&2; status=1; }
        rm -rf --one-file-system "$tree_scratch"
        tree_root=""
    fi
    exit "$status"
}

tree_put_project() {
    local folder=${1:-/root/project} commit
    commit=$(git -C "$tree_project" rev-parse HEAD) || return 1
    echo "Putting commit ${commit:0:12} into the tree at $folder"
    [ -z "$(git -C "$tree_project" status --porcelain --untracked-files=no)" ] ||
        echo "(changes not committed in $tree_project are left out)"
    git clone -q --no-checkout "$tree_project" "$tree_root$folder" &&
        git -C "$tree_root$folder" checkout -q --detach "$commit"
}

# The clean environment of what runs inside.
tree_environment=(HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive)

tree_run() {
    chroot "$tree_root" /usr/bin/env -i "${tree_environment[@]}" "$@"
}

tree_run_unprivileged() {
    # Gone from the bounding and inheritable sets, it is in no set of
    # anything chroot starts.
    setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin -- \
        chroot "$tree_root" /usr/bin/env -i "${tree_environment[@]}" "$@"
}
