# The Debian packages the project needs, sourced by the other scripts.
# shellcheck disable=SC2034
build_packages=(cmake g++ make qt6-base-dev libgl-dev libgtest-dev libhwy-dev libbenchmark-dev fonts-dejavu-core)
test_packages=(clang libclang-rt-14-dev xvfb xauth xdotool x11-utils imagemagick desktop-file-utils appstream)
