# Debian's armhf, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-armhf.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MANDELBROT_CROSS arm-linux-gnueabihf)
set(MANDELBROT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
