# Debian's armel, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-armel.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MANDELBROT_CROSS arm-linux-gnueabi)
set(MANDELBROT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
