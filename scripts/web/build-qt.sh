#!/usr/bin/env bash
# Inside the web build tree: builds the static Qt for WebAssembly the window
# needs (Core, Gui and Widgets, with the wasm platform plugin) from Debian's
# qt6-base source package, with Debian's emscripten, and installs it at
# PREFIX with the licences of what it carries.
# Usage: build-qt.sh EMSDK PREFIX JOBS
set -euo pipefail
emsdk=$1 prefix=$2 jobs=$3
source "$(dirname "$0")/../lib/qt-build.sh"
# The project's own changes, each a patch in qt-patches/ beside this script:
# what the page needs of the wasm platform plugin and Qt 6.8 does not do.
qt_fetch_source /root/qt-web

# Only what the window uses, single-threaded as a page without cross-origin
# isolation must be, with Qt's own copies of the libraries it needs. OpenGL
# stays: the wasm platform plugin is built on it. The window's texts need no
# shaping beyond what Qt does without HarfBuzz.
options=("${qt_options[@]}" -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_thread=OFF -DFEATURE_testlib=OFF
    -DFEATURE_harfbuzz=OFF)
# Nor what the window alone does not use, so that the page downloads less.
for feature in effects itemviews listview tableview treeview completer stackedwidget radiobutton checkbox spinbox \
    tabbar tabwidget combobox toolbar groupbox buttongroup mainwindow dockwidget menubar \
    rubberband progressdialog inputdialog messagebox imageformatplugin \
    imageformat_bmp imageformat_ppm imageformat_xbm image_heuristic_mask image_text; do
    options+=("-DFEATURE_$feature=OFF")
done
# Configure's checks compiled without being linked, which takes emscripten a
# second each: a minute less on two cores. The three features that the
# checks then find only because nothing is linked are named here as the
# linked checks find them, which gives the same configuration.
options+=(-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
    -DFEATURE_opengles31=OFF -DFEATURE_opengles32=OFF -DFEATURE_sysv_shm=OFF)
# Qt's own batching of each module's sources into a few large ones: the
# headers, most of the work of a file, compiled once a batch.
options+=(-DQT_UNITY_BUILD=ON)

# Of the styles' images only the error box's icon (the Fusion and macOS
# styles' dock and title-bar buttons are some 330 KB more for a page to
# download, and the window has none of them), edited here rather than kept
# as a patch of the list, and handed out as the patch it makes.
widgets=$source_dir/src/widgets/CMakeLists.txt
cp "$widgets" "$work/widgets-CMakeLists.txt"
awk '
    $0 == "set(qstyle_resource_files" { images = 1; print; next }
    images && $0 == ")" { images = 0; print; next }
    images { if ($0 ~ /"styles\/images\/critical-[0-9]+\.png"$/) { kept++; print } else dropped++; next }
    $0 ~ /^(set\(qstyle(1_resource|_resource_fusion)_files|qt_internal_add_resource\(Widgets "qstyle(1|_fusion)")$/ {
        blocks++; block = 1; list = $0 ~ /^set/; next }
    block { if ($0 == ")") { block = 0; blank = list }; next }
    blank && $0 == "" { blank = 0; next }
    { blank = 0; print }
    END { if (kept != 3 || dropped < 100 || blocks != 4) {
        printf "src/widgets/CMakeLists.txt: %d error box images, %d others, %d style resources, not 3, 100 or more, 4\n",
            kept, dropped, blocks > "/dev/stderr"; exit 1 } }
' "$work/widgets-CMakeLists.txt" >"$widgets"
{
    echo "Of the styles' images only the error box's icon: not the macOS style's,"
    echo "nor the Fusion style's dock and title-bar buttons, which the window has"
    echo "none of. The page's program shows no other, and the rest are some"
    echo "330 KB more for a page to download."
    echo
    diff -u --label a/src/widgets/CMakeLists.txt --label b/src/widgets/CMakeLists.txt "$work/widgets-CMakeLists.txt" "$widgets" &&
        { echo "src/widgets/CMakeLists.txt: the edit changed nothing" >&2; exit 1; }
    [ $? -eq 1 ]
} >"$work/only-the-error-box-icon.patch"

export EMSDK=$emsdk
qt_configure_build_install "$work" "$prefix" "$jobs" \
    -DCMAKE_TOOLCHAIN_FILE="$emsdk/upstream/emscripten/cmake/Modules/Platform/Emscripten.cmake" \
    -DQT_QMAKE_TARGET_MKSPEC=wasm-emscripten "${options[@]}"

# Which Qt this is and where its source is, for the licence notice.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
qt_version=$(sed -n 's/^[[:space:]]*set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$source_dir/.cmake.conf")
mkdir -p "$prefix/licences"
{
    echo "Qt $qt_version (Qt Base) is linked into this page's program under the GNU Lesser"
    echo "General Public License, version 3 (LGPL-3.0-only.txt beside this file)."
    echo "It was built for WebAssembly from Debian's source package qt6-base, version"
    echo "$version, which Debian's archive keeps, with Debian's patches and those in"
    echo "patches/ beside this file (applied with patch -p1) and nothing else changed:"
    qt_source_lines "$work" "$version" "${options[@]}"
} >"$prefix/licences/Qt-SOURCE.txt"
cp "$source_dir/LICENSES/LGPL-3.0-only.txt" "$prefix/licences/"
mkdir -p "$prefix/licences/patches" && cp "$patches"/*.patch "$work/only-the-error-box-icon.patch" "$prefix/licences/patches/"
echo "$version" >"$prefix/VERSION"
