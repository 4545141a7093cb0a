# The Debian packages the project needs, sourced by the other scripts.
# shellcheck disable=SC2034
build_packages=(cmake g++ make qt6-base-dev qt6-qpa-plugins qt6-wayland libgl-dev libx11-dev libxdamage-dev libxtst-dev libgtest-dev libhwy-dev libfast-float-dev libbenchmark-dev libacl1-dev libattr1-dev fonts-dejavu-core git)
test_packages=(dpkg-dev file clang libclang-rt-dev xvfb xdotool imagemagick desktop-file-utils appstream
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi weston adwaita-qt6 lintian man-db fontconfig
    orca speech-dispatcher devscripts)
