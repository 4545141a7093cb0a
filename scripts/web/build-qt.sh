#!/usr/bin/env bash
# Inside the web build tree: builds the static Qt for WebAssembly the window
# needs (Core, Gui and Widgets, with the wasm platform plugin) from Debian's
# qt6-base source package, with Debian's emscripten, and installs it at
# PREFIX with the licences of what it carries.
# Usage: build-qt.sh EMSDK PREFIX JOBS
set -euo pipefail
emsdk=$1 prefix=$2 jobs=$3
work=/root/qt-web

mkdir -p "$work"
cd "$work"
apt-get source -qq qt6-base 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -d "$source_dir" ] || { echo "apt-get source qt6-base gave no source folder" >&2; exit 1; }

# Only what the window uses, single-threaded as a page without cross-origin
# isolation must be, with Qt's own copies of the libraries it needs. OpenGL
# stays: the wasm platform plugin is built on it. The window's texts need no
# shaping beyond what Qt does without HarfBuzz.
options=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DFEATURE_optimize_size=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_thread=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF -DFEATURE_glib=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_harfbuzz=OFF
)
# What of Core, Gui and Widgets the window does not use, left out so that
# the build takes minutes less and the page downloads less.
for feature in graphicsview mdiarea calendarwidget datetimeedit colordialog filedialog fontdialog \
    errormessage wizard undoview columnview tablewidget treewidget listwidget \
    keysequenceedit lcdnumber dial splashscreen toolbox commandlinkbutton datawidgetmapper \
    statusbar syntaxhighlighter textbrowser fontcombobox splitter sizegrip gestures scroller \
    style_stylesheet graphicseffect fscompleter whatsthis \
    pdf textodfwriter textmarkdownreader textmarkdownwriter movie cssparser undocommand undostack undogroup \
    sessionmanager systemtrayicon filesystemmodel \
    mimetype process sharedmemory systemsemaphore filesystemwatcher \
    effects itemviews listview tableview treeview completer stackedwidget radiobutton checkbox spinbox \
    tabbar tabwidget combobox toolbar groupbox buttongroup mainwindow dockwidget menubar \
    rubberband progressdialog inputdialog messagebox imageformatplugin; do
    options+=("-DFEATURE_$feature=OFF")
done
# Configure's checks compiled without being linked, which takes emscripten a
# second each: a minute less on two cores. The three features that the
# checks then find only because nothing is linked are named here as the
# linked checks find them, which gives the same configuration.
options+=(-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
    -DFEATURE_opengles31=OFF -DFEATURE_opengles32=OFF -DFEATURE_sysv_shm=OFF)
export EMSDK=$emsdk
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$emsdk/upstream/emscripten/cmake/Modules/Platform/Emscripten.cmake" \
    -DQT_QMAKE_TARGET_MKSPEC=wasm-emscripten -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { grep -E '^FAILED|error:' "$work/build.log" | head -n 40 >&2; exit 1; }
cmake --install "$work/build" >/dev/null

# Which Qt this is and where its source is, for the licence notice.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
qt_version=$(sed -n 's/^[[:space:]]*set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$source_dir/.cmake.conf")
mkdir -p "$prefix/licences"
{
    echo "Qt $qt_version (Qt Base) is linked into this page's program under the GNU Lesser"
    echo "General Public License, version 3 (LGPL-3.0-only.txt beside this file)."
    echo "It was built for WebAssembly, with Debian's patches and nothing else changed,"
    echo "from Debian's source package qt6-base, version $version, which Debian's archive"
    echo "keeps:"
    echo
    echo "    apt-get source qt6-base=$version"
    echo
    echo "Its files:"
    (cd "$work" && sha256sum qt6-base_*)
    echo
    echo "The options it was configured with: ${options[*]}"
} >"$prefix/licences/Qt-SOURCE.txt"
cp "$source_dir/LICENSES/LGPL-3.0-only.txt" "$prefix/licences/"
echo "$version" >"$prefix/VERSION"
