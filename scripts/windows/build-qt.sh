#!/usr/bin/env bash
# Inside the Windows build tree: builds the static Qt the program needs (Core,
# Gui, Widgets and Test) from Debian's qt6-base source package, with MinGW-w64,
# and installs it at PREFIX with the licences of everything it links in.
# Usage: build-qt.sh TOOLCHAIN_FILE PREFIX JOBS
set -euo pipefail
toolchain=$1 prefix=$2 jobs=$3
work=/root/qt-windows

mkdir -p "$work"
cd "$work"
apt-get source -qq qt6-base 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -d "$source_dir" ] || { echo "apt-get source qt6-base gave no source folder" >&2; exit 1; }
# The project's own changes, each a patch beside this script: on Windows, Qt
# looks for its files only in the program's folder and the user's profile.
patches=$(cd "$(dirname "$0")/qt-patches" && pwd)
for patch in "$patches"/*.patch; do
    patch -d "$source_dir" -p1 --quiet --forward <"$patch"
done

# Only what the window, the driver and their tests use; Qt's own copies of
# the libraries it needs, so that nothing but Windows' DLLs is needed beside
# the program. Debian's repacked source has no wintab headers, which tablet
# events need, and a Debian patch builds androiddeployqt in any cross build.
options=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DFEATURE_optimize_size=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_dynamicgl=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
)
# What of Core, Gui and Widgets neither the programs nor their tests use, left
# out so that the build takes minutes less.
for feature in graphicsview mdiarea calendarwidget datetimeedit colordialog filedialog fontdialog \
    errormessage wizard undoview columnview tablewidget treewidget listwidget \
    keysequenceedit lcdnumber dial splashscreen toolbox commandlinkbutton datawidgetmapper \
    statusbar syntaxhighlighter textbrowser fontcombobox splitter sizegrip gestures scroller \
    style_stylesheet graphicseffect fscompleter whatsthis \
    pdf textodfwriter textmarkdownreader textmarkdownwriter movie cssparser undocommand undostack undogroup \
    sessionmanager systemtrayicon filesystemmodel \
    mimetype process sharedmemory systemsemaphore filesystemwatcher direct2d directwrite3; do
    options+=("-DFEATURE_$feature=OFF")
done
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { grep -E '^FAILED|error:' "$work/build.log" | head -n 40 >&2; exit 1; }
cmake --install "$work/build" >/dev/null

# Which Qt this is and where its source is, for the licence notice.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
mkdir -p "$prefix/licences"
qt_version=$(sed -n 's/^[[:space:]]*set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$source_dir/.cmake.conf")
{
    echo "Qt $qt_version (Qt Base) is linked into these programs under the GNU Lesser"
    echo "General Public License, version 3 (LGPL-3.0-only.txt beside this file)."
    echo "It was built from Debian 12's source package qt6-base, version $version,"
    echo "which Debian's archive keeps, with Debian's patches and those in patches/"
    echo "beside this file (applied with patch -p1) and nothing else changed:"
    echo
    echo "    apt-get source qt6-base=$version"
    echo
    echo "Its files:"
    (cd "$work" && sha256sum qt6-base_*)
    echo
    echo "The options it was configured with: ${options[*]}"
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
