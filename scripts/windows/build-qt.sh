#!/usr/bin/env bash
# Inside the Windows build tree: builds the static Qt the program needs (Core,
# Gui, Widgets and Test) from Debian's qt6-base source package, with MinGW-w64,
# and installs it at PREFIX with the licences of everything it links in.
# Usage: build-qt.sh TOOLCHAIN_FILE PREFIX JOBS
set -euo pipefail
toolchain=$1 prefix=$2 jobs=$3
source "$(dirname "$0")/../lib/qt-build.sh"
# The project's own changes, each a patch in qt-patches/ beside this script:
# Qt looks for its files only in the program's folder and the user's profile;
# of the Windows styles, Vista's alone, as a classic program looks on Windows
# 11 too (Windows 11's needs graphics views and effects, command link buttons
# and style sheets); HarfBuzz without its subsetter, which nothing links.
qt_fetch_source /root/qt-windows

# Only what the window, the driver and their tests use, a few sources to a
# file (a unity build). Qt 6.8's font engine on Windows is DirectWrite's,
# which does not build without Direct2D (its platform plugin is left out);
# the one left, GDI's, needs no FreeType.
options=("${qt_options[@]}" -DQT_UNITY_BUILD=ON -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_directwrite3=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_freetype=OFF -DFEATURE_ico=OFF)
qt_configure_build_install "$work" "$prefix" "$jobs" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${options[@]}"

# Which Qt this is and where its source is, for the licence notice.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
mkdir -p "$prefix/licences"
qt_version=$(sed -n 's/^[[:space:]]*set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$source_dir/.cmake.conf")
{
    echo "Qt $qt_version (Qt Base) is linked into these programs under the GNU Lesser"
    echo "General Public License, version 3 (LGPL-3.0-only.txt beside this file)."
    echo "It was built from Debian 13's source package qt6-base, version $version,"
    echo "which Debian's archive keeps, with Debian's patches and those in patches/"
    echo "beside this file (applied with patch -p1) and nothing else changed:"
    qt_source_lines "$work" "$version" "${options[@]}"
    echo "You may relink the programs with a Qt of your own; their source is the"
    echo "project's own, under the MIT licence (LICENSE.txt)."
} >"$prefix/licences/Qt-SOURCE.txt"
# What was compiled, and the licence texts and attributions of Qt and of the
# libraries it carries, so that the notices handed out name what is linked in.
mkdir -p "$prefix/licences/patches" && cp "$patches"/*.patch "$prefix/licences/patches/"
mkdir -p "$prefix/licences/source"
(cd "$source_dir" && cp -r LICENSES "$prefix/licences/source/" &&
    find src -name qt_attribution.json -print0 | xargs -0 cp --parents -t "$prefix/licences/source/" &&
    find src -type f \( -iname '*LICEN[CS]E*' -o -iname 'COPYING*' -o -iname 'NOTICE*' \) -print0 |
        xargs -0 -r cp --parents -t "$prefix/licences/source/")
# Every file of the source that went into what the programs link (Qt Test's
# objects aside), sources and what they include alike: some of the bundled
# code is included into Qt's own sources.
ninja -C "$work/build" -t deps |
    awk '/^[^ \t]/ { keep = $0 !~ /^src\/testlib\//; next } keep && NF { print $1 }' | sort -u |
    xargs -r realpath -m | sed -n "s|^$source_dir/||p" | sort -u >"$prefix/licences/source/compiled-files"
echo "$version" >"$prefix/VERSION"
