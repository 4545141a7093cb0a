# Debian's riscv64, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-riscv64.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(MANDELBROT_CROSS riscv64-linux-gnu)
set(MANDELBROT_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
