# Sourced inside a cross build's tree by scripts/windows/build-project.sh and
# scripts/web/build-project.sh: the steps both take, in the order they take
# them. Each script then says only what its platform adds.
#
#   cross_start PROJECT JOBS
#       Sets $project and $jobs, and exports SOURCE_DATE_EPOCH, the build's
#       date as cmake/SourceDateEpoch.cmake reads it, for every tool that
#       writes a time.
#   cross_host_tools
#       mandelbrot-icon, which draws the icon, and mandelbrot-draw, which the
#       tests compare with, built for this machine in /root/build-host.
#   cross_headers DEPS
#       Highway's and fast_float's headers in DEPS/include, found through the
#       small package files in cmake/headers-only: the libraries' own would
#       put this machine's C library headers on the cross build's path.
#   cross_program BUILD QT [CMAKE OPTION...]
#       Configures the project in BUILD with the Qt at QT, those headers and
#       the icon tool, and builds it; its output goes to BUILD.log.
#   cross_licences FOLDER [TARGET SOURCE]...
#       Copies each SOURCE to FOLDER/TARGET, and Highway's and fast_float's
#       copyrights into FOLDER/licences.
#   cross_zip ZIP FOLDER
#       Dates every file in FOLDER with the build's date and zips what is in
#       FOLDER into ZIP, its entries sorted, with no fields but the DOS time:
#       the same bytes from the same commit.

step() { echo "-- $*"; }

cross_start() {
    project=$1 jobs=$2
    SOURCE_DATE_EPOCH=$(cmake -DSOURCE_DIR="$project" -P "$project/cmake/SourceDateEpoch.cmake") || exit 1
    export SOURCE_DATE_EPOCH
}

cross_host_tools() {
    step "mandelbrot-icon and mandelbrot-draw for this machine"
    cmake -S "$project" -B /root/build-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DBUILD_TESTING=OFF -DMANDELBROT_BENCHMARKS=OFF >/dev/null
    cmake --build /root/build-host --target mandelbrot-icon mandelbrot-draw --parallel "$jobs" >/dev/null
}

cross_headers() {
    cross_deps=$1
    step "Highway's and fast_float's headers"
    mkdir -p "$cross_deps/include" "$cross_deps/lib/cmake/hwy" "$cross_deps/lib/cmake/FastFloat"
    cp -a /usr/include/hwy /usr/include/fast_float "$cross_deps/include/"
    cp "$project"/cmake/headers-only/hwy-config*.cmake "$cross_deps/lib/cmake/hwy/"
    cp "$project/cmake/headers-only/FastFloatConfig.cmake" "$cross_deps/lib/cmake/FastFloat/"
}

cross_program() {
    local build=$1 qt=$2
    shift 2
    step "The program"
    cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DHWY_DIR="$cross_deps/lib/cmake/hwy" -DFastFloat_DIR="$cross_deps/lib/cmake/FastFloat" \
        -DMANDELBROT_ICON_TOOL=/root/build-host/app/mandelbrot-icon "$@" >"$build.log" 2>&1 ||
        { cat "$build.log" >&2; exit 1; }
    cmake --build "$build" --parallel "$jobs" >>"$build.log" 2>&1 ||
        { grep -A 30 FAILED "$build.log" | head -n 80 >&2; exit 1; }
}

cross_licences() {
    local folder=$1
    shift
    set -- "$@" licences/Highway.txt /usr/share/doc/libhwy-dev/copyright \
        licences/fast_float.txt /usr/share/doc/libfast-float-dev/copyright
    while [ $# -gt 0 ]; do
        mkdir -p "$(dirname "$folder/$1")"
        cp -r "$2" "$folder/$1"
        shift 2
    done
}

cross_zip() {
    local zip=$1 folder=$2
    find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip"
    (cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip")
}
