#!/usr/bin/env bash
# Checks of what the project installs.
# Usage: packaging_test.sh CHECK SOURCE-DIR BUILD-DIR
#   metadata  the desktop entry and the AppStream metainfo are valid
#   install   cmake --install into a temporary prefix, then the installed driver draws
#   manual    mandelbrot-draw --help and its manual page name the same options
#   package   cpack builds a .deb with the libraries' packages and a font with
#             Cyrillic letters as dependencies, which lintian --pedantic passes
#             with no error, no warning and no hardening tag, and whose
#             programs hardening-check finds hardened
#   reproducible  the last commit, built again from a clone in another folder
#             with other file times, gives the same .deb byte for byte
set -euo pipefail
check=$1 source=$2 build=$3
app_id=org.example.mandelbrot
source "$(dirname "$0")/../lib/test-lib.sh"

metadata() {
    desktop-file-validate "$source/data/$app_id.desktop"
    appstreamcli validate --no-net --pedantic "$source/data/$app_id.metainfo.xml"
    # The entry's name is the window's caption.
    grep -qxF "Name=$form_caption" "$source/data/$app_id.desktop" || die "the entry's name is not the caption"
    grep -q '<caption>' "$source/data/$app_id.metainfo.xml" || die "no screenshot caption"
    # One licence, said the same way everywhere.
    head -n 1 "$source/LICENSE" | grep -qx 'MIT License' || die "LICENSE is not the MIT licence"
    grep -q '<project_license>MIT</project_license>' "$source/data/$app_id.metainfo.xml" ||
        die "the metainfo does not name the MIT licence"
    grep -qx 'License: MIT' "$source/data/debian/copyright" || die "the copyright file does not name MIT"
}

install_into_prefix() {
    local prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    for file in bin/mandelbrot bin/mandelbrot-draw share/applications/$app_id.desktop \
        share/metainfo/$app_id.metainfo.xml share/man/man1/mandelbrot.1.gz share/man/man1/mandelbrot-draw.1.gz \
        share/doc/mandelbrot/copyright share/doc/mandelbrot/changelog.gz; do
        [ -e "$prefix/$file" ] || die "$file is not installed"
    done
    # The installed pages read without a warning, and each points to the other.
    local page other
    for page in mandelbrot mandelbrot-draw; do
        other=$([ "$page" = mandelbrot ] && echo mandelbrot-draw || echo mandelbrot)
        LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.warnings"
        [ ! -s "$work/$page.warnings" ] || die "man warns of $page(1): $(cat "$work/$page.warnings")"
        grep -q "$other(1)" "$work/$page.txt" || die "$page(1) does not refer to $other(1)"
    done
    for size in 48 64 128 256; do
        local icon="$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png"
        [ "$(identify -format '%wx%h' "$icon")" = "${size}x$size" ] || die "icon $icon is not ${size}x$size"
    done
    desktop-file-validate "$prefix/share/applications/$app_id.desktop"
    appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null

    # The installed driver draws the same picture as the built one.
    (cd "$work" && LC_ALL=C.UTF-8 "$prefix/bin/mandelbrot-draw" -1 0 -1 1 -o installed.png)
    LC_ALL=C.UTF-8 "$build/cli/mandelbrot-draw" -1 0 -1 1 -o "$work/built.png"
    cmp -s "$work/installed.png" "$work/built.png" || die "the installed driver draws another picture"
    [ "$(convert "$work/installed.png" -format '%[pixel:p{75,75}]' info:)" = "srgb(0,0,128)" ] ||
        die "pixel 75,75 of the installed driver's picture is not navy"
    local status=0
    LC_ALL=C.UTF-8 "$prefix/bin/mandelbrot-draw" -1 abc -1 1 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || die "a refused entry exits with $status"
    [ "$(cat "$work/err")" = "'abc' is not a valid floating point value." ] || die "message: $(cat "$work/err")"
}

manual() {
    local driver="$build/cli/mandelbrot-draw" page="$source/data/mandelbrot-draw.1"
    # Options in --help: indented lines that start with a dash.
    "$driver" --help | sed -n 's/^  \(-[-a-z]*\).*/\1/p' | sort >"$work/help"
    # Options in the manual: the tags under OPTIONS, in roff's escaped dashes.
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | sed -n 's/^\.BI\{0,1\} \(\\-[-a-z\\]*\).*/\1/p' |
        sed 's/\\-/-/g; s/"//g' | sort >"$work/manual"
    diff -u "$work/help" "$work/manual" || die "--help and the manual page name different options"
    [ -s "$work/help" ] || die "no options found in --help"
    # Both give the same exit statuses.
    for status in 0 1 2; do
        "$driver" --help | grep -q "$status" || die "--help says nothing of status $status"
        grep -qx ".B $status" "$page" || die "the manual says nothing of status $status"
    done
}

package() {
    (cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
    local deb
    deb=$(ls "$work"/package/mandelbrot_*.deb)
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libqt6widgets6 libqt6gui6 libc6 qt6-wayland fonts-dejavu-core; do
        grep -q "$needed" <<<"$depends" || die "the package does not depend on $needed: $depends"
    done
    # The window's texts are Russian: the font the package names has their letters.
    local font
    font=$(grep -o 'fonts-[a-z0-9.+-]*' <<<"$depends" | head -n 1)
    [ -n "$font" ] || die "the package names no font: $depends"
    fc-list --format '%{file}\n' :lang=ru | grep -qxF -f <(dpkg -L "$font" 2>/dev/null) ||
        die "no font of $font, which the package names, has the Russian letters (or $font is not installed)"
    dpkg-deb -c "$deb" >"$work/contents"
    for file in ./usr/bin/mandelbrot ./usr/bin/mandelbrot-draw ./usr/share/applications/$app_id.desktop \
        ./usr/share/man/man1/mandelbrot.1.gz ./usr/share/man/man1/mandelbrot-draw.1.gz \
        ./usr/share/doc/mandelbrot/copyright ./usr/share/doc/mandelbrot/changelog.gz; do
        grep -q " $file\$" "$work/contents" || die "$file is not in the package"
    done
    # As the distribution would check it: any error or warning fails, and so
    # does any hardening tag, which lintian gives as information only.
    local status=0
    lintian -I --pedantic --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || status=$?
    grep -v 'running with root privileges' "$work/lintian" || true
    [ "$status" -eq 0 ] && ! grep -q '^[EW]: ' "$work/lintian" || die "lintian finds fault with the package"
    ! grep -q '^.: [^ ]*: hardening-' "$work/lintian" || die "lintian finds the programs not hardened"
    hardened "$deb"
}

# hardening-check (devscripts), as a distribution's packager runs it, on the
# package's programs: every check must say yes but two, whose marks a linked
# program has only where the C library's start files carry them too
# (control-flow protection on x86, branch protection on arm64): those are
# asked for where an empty program built for them gets them. Stack clash
# probes show only in functions with large frames, which the programs have
# none of, so "unknown" stands there. Read by its lines, which differ from
# release to release.
hardened() {
    local deb=$1 report probe checks=("Position Independent Executable" "Stack protected"
        "Fortify Source functions" "Read-only relocations" "Immediate binding")
    dpkg-deb -x "$deb" "$work/root"
    report=$(hardening-check "$work/root/usr/bin/mandelbrot" "$work/root/usr/bin/mandelbrot-draw" || true)
    echo "$report"
    echo 'int main() { return 0; }' >"$work/empty.cpp"
    for probe in "Control flow integrity:-fcf-protection" "Branch Protection:-mbranch-protection=standard"; do
        if c++ "${probe#*:}" "$work/empty.cpp" -o "$work/empty" 2>/dev/null &&
            hardening-check "$work/empty" | grep -q "^ ${probe%%:*}: yes"; then
            checks+=("${probe%%:*}")
        else
            echo "This release's start files carry no mark for ${probe%%:*}: that check is left out."
        fi
    done
    local check
    for check in "${checks[@]}"; do
        [ "$(grep -c "^ $check: yes" <<<"$report")" -eq 2 ] ||
            die "hardening-check does not find \"$check\" in both programs"
    done
}

# Builds the commit at CLONE into a .deb in CLONE/build.
package_clone() {
    local clone=$1
    cmake -S "$clone" -B "$clone/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DMANDELBROT_BENCHMARKS=OFF >"$clone.log" 2>&1 &&
        cmake --build "$clone/build" --parallel "$(nproc)" >>"$clone.log" 2>&1 &&
        (cd "$clone/build" && cpack -G DEB >>"$clone.log" 2>&1) ||
        { tail -n 30 "$clone.log" >&2; die "the clone at $clone does not build into a package"; }
}

reproducible() {
    local commit
    if ! commit=$(git -C "$source" rev-parse HEAD 2>/dev/null); then
        skip "$source is not a git checkout, so there is no commit to build twice"
    fi
    # The first package is this build's own where the checkout is the commit
    # as it stands (as in CI); otherwise that of a clone.
    local one other second="$work/another/folder/mandelbrot-$commit" clone
    if [ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
        (cd "$build" && cpack -G DEB -B "$work/own" >"$work/own.log" 2>&1) ||
            { tail -n 30 "$work/own.log" >&2; die "this build does not make a package"; }
        one=$(ls "$work"/own/mandelbrot_*.deb)
    else
        clone="$work/one/mandelbrot"
        git clone -q --no-checkout "$source" "$clone" && git -C "$clone" checkout -q --detach "$commit"
        package_clone "$clone"
        one=$(ls "$clone"/build/mandelbrot_*.deb)
    fi
    git clone -q --no-checkout "$source" "$second" && git -C "$second" checkout -q --detach "$commit"
    # Its files are a day older, as an unpacked tarball's would be.
    find "$second" -path "$second/.git" -prune -o -exec touch -h -d "@$(($(date +%s) - 86400))" {} +
    sleep 1
    package_clone "$second"
    other=$(ls "$second"/build/mandelbrot_*.deb)
    if ! cmp -s "$one" "$other"; then
        for deb in "$one" "$other"; do
            echo "-- $deb: $(sha256sum <"$deb" | cut -c1-64)"
            ar tv "$deb"
            dpkg-deb --ctrl-tarfile "$deb" | tar -tv --full-time
            dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time
        done >&2
        die "two builds of ${commit:0:12} give different packages"
    fi
    echo "two builds of ${commit:0:12} give the same package: $(sha256sum <"$one" | cut -c1-64)"
}

case "$check" in
    metadata) metadata ;;
    install) install_into_prefix ;;
    manual) manual ;;
    package) package ;;
    reproducible) reproducible ;;
    *) die "no check named $check" ;;
esac
pass "$check"
finish "packaging"
