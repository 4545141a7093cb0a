# What the toolchain files of Debian's other architectures (cmake/linux-*.cmake)
# share: Debian's cross compiler for MANDELBROT_CROSS (its GNU triplet), and
# its qemu-user (MANDELBROT_QEMU) to run what it builds, so that CTest runs
# the tests as it would on the architecture itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${MANDELBROT_CROSS}-g++)
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_LIBRARY_ARCHITECTURE ${MANDELBROT_CROSS})
endif()

# The emulated programs find their C and C++ libraries where the cross
# compiler keeps them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${MANDELBROT_QEMU} -L /usr/${MANDELBROT_CROSS})
# The processor to emulate, given to the build rather than to each test: the
# kernel's tests are listed by the instruction sets the processor has.
set(MANDELBROT_QEMU_CPU "" CACHE STRING "The processor qemu-user emulates (its -cpu), empty for its default")
if(MANDELBROT_QEMU_CPU)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${MANDELBROT_QEMU_CPU})
endif()
