# Debian's arm64, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-arm64.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MANDELBROT_CROSS aarch64-linux-gnu)
set(MANDELBROT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
