# Debian's s390x, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-s390x.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MANDELBROT_CROSS s390x-linux-gnu)
set(MANDELBROT_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
