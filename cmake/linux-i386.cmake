# Debian's i386, built with its cross compiler and tested under qemu-user:
#   cmake --toolchain cmake/linux-i386.cmake [-DMANDELBROT_QEMU_CPU=CPU] ...
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MANDELBROT_CROSS i686-linux-gnu)
set(MANDELBROT_QEMU qemu-i386)
# Its libraries' multiarch folder is named for the architecture, not the compiler.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
