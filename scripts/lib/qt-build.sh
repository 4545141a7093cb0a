# Sourced inside a build tree by the scripts that build a static Qt from
# Debian's qt6-base source package (scripts/windows/build-qt.sh,
# scripts/web/build-qt.sh): what all of them do alike.
#
#   qt_fetch_source WORK [PATCHES]
#       Fetches the source package into WORK ($work), sets $source_dir to
#       it, and applies the project's own changes: each *.patch (-p1) in
#       PATCHES, by default qt-patches/ beside the script, left in $patches.
#   qt_options
#       An array of the options every one of these builds takes: a static
#       release build for size, without what none of the programs uses, and
#       with Qt's own copies of the libraries it needs.
#   qt_configure_build_install WORK PREFIX JOBS OPTION...
#       Configures $source_dir in WORK/build with OPTIONs, builds it and
#       installs it at PREFIX, showing the end of the log on failure.

qt_fetch_source() {
    work=$1
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq qt6-base 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    [ -d "$source_dir" ] || { echo "apt-get source qt6-base gave no source folder" >&2; return 1; }
    patches=$(realpath -m "${2:-$(dirname "$0")/qt-patches}")
    local patch
    for patch in "$patches"/*.patch; do
        patch -d "$source_dir" -p1 --quiet --forward <"$patch" || return 1
    done
}

# Debian's repacked source has no wintab headers, which tablet events need,
# and a Debian patch builds androiddeployqt in any cross build.
qt_options=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DFEATURE_optimize_size=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_glib=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
)
# What of Core, Gui and Widgets none of the programs uses, left out so that
# the build takes minutes less.
for qt_feature in graphicsview mdiarea calendarwidget datetimeedit colordialog filedialog fontdialog \
    errormessage wizard undoview columnview tablewidget treewidget listwidget \
    keysequenceedit lcdnumber dial splashscreen toolbox commandlinkbutton datawidgetmapper \
    statusbar syntaxhighlighter textbrowser fontcombobox splitter sizegrip gestures scroller \
    style_stylesheet graphicseffect fscompleter whatsthis \
    pdf textodfwriter textmarkdownreader textmarkdownwriter movie cssparser undocommand undostack undogroup \
    sessionmanager systemtrayicon filesystemmodel \
    mimetype process sharedmemory systemsemaphore filesystemwatcher; do
    qt_options+=("-DFEATURE_$qt_feature=OFF")
done
unset qt_feature

qt_configure_build_install() {
    local work=$1 prefix=$2 jobs=$3
    shift 3
    cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "$@" >"$work/configure.log" 2>&1 ||
        { tail -n 40 "$work/configure.log" >&2; return 1; }
    cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
        { grep -E '^FAILED|error:' "$work/build.log" | head -n 40 >&2; return 1; }
    cmake --install "$work/build" >/dev/null
}

#   qt_source_lines WORK VERSION OPTION...
#       The lines of a licence notice that say how to get the very source
#       built (the package in VERSION, its files' sums) and with what options.
qt_source_lines() {
    local work=$1 version=$2
    shift 2
    echo
    echo "    apt-get source qt6-base=$version"
    echo
    echo "Its files:"
    (cd "$work" && sha256sum qt6-base_*)
    echo
    echo "The options it was configured with: $*"
}
