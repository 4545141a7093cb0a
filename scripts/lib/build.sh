# Sourced by the scripts that build the project on this machine (the two
# commands, the benchmarks, the screenshots), so that all of them configure
# build/ alike and a second script does not rebuild what the first built.
# It goes to the project's folder and reads the lists of Debian packages
# (scripts/packages.sh).
#
#   project_configure FOLDER [CMAKE OPTION...]
#       Configures the project in FOLDER: a Release build in which a
#       compiler warning fails the build. Later options win.

cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source scripts/packages.sh

project_configure() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
}
