# Debian's ppc64el, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-ppc64el.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(MANDELBROT_CROSS powerpc64le-linux-gnu)
set(MANDELBROT_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
