# The programs are built as Debian builds its own (dpkg-buildflags with
# hardening=+all, as on Debian 13), on every release and compiler alike:
# a canary on the stack, checked string and memory functions, probes that
# keep a large stack frame from jumping over the guard page, marked indirect
# branch targets and return addresses on x86, and relocations read-only from
# start-up on. None of this touches the arithmetic.
#
# A build given its own flags (CFLAGS, CXXFLAGS, CPPFLAGS or LDFLAGS in the
# environment when first configured, as a Debian package's build gets
# dpkg-buildflags') is built with those alone, so that a distribution's
# choice stands: MANDELBROT_HARDENING says which, and can be set either way.
set(given "$ENV{CFLAGS}$ENV{CXXFLAGS}$ENV{CPPFLAGS}$ENV{LDFLAGS}")
string(STRIP "${given}" given)
if(given STREQUAL "")
    option(MANDELBROT_HARDENING "Add the hardening flags (off: only the flags given)" ON)
else()
    option(MANDELBROT_HARDENING "Add the hardening flags (off: only the flags given)" OFF)
endif()
unset(given)
if(NOT MANDELBROT_HARDENING)
    message(STATUS "Hardening: the flags given alone (MANDELBROT_HARDENING=ON adds the project's)")
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

function(mandelbrot_add_flag_if_supported flag)
    string(MAKE_C_IDENTIFIER "MANDELBROT_HAS${flag}" result)
    check_cxx_compiler_flag("${flag}" ${result})
    if(${result})
        add_compile_options("${flag}")
    endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wformat -Werror=format-security)
    mandelbrot_add_flag_if_supported(-fstack-protector-strong)
    if(NOT WIN32 AND NOT EMSCRIPTEN)
        # MinGW's GCC warns that neither is supported for its target, and
        # WebAssembly has no guard page to jump over.
        mandelbrot_add_flag_if_supported(-fstack-clash-protection)
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$" AND NOT WIN32)
        mandelbrot_add_flag_if_supported(-fcf-protection)
    endif()

    # The checked functions need the optimiser, which the Debug build leaves
    # out, and the sanitizers check the same calls their own way. Whatever
    # level the compiler sets by itself is replaced, not warned about.
    set(CMAKE_REQUIRED_DEFINITIONS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    check_cxx_source_compiles([=[
        #include <cstring>
        int main(int argc, char **) { char s[4]; std::memset(s, argc, sizeof s); return s[0]; }
    ]=] MANDELBROT_HAS_FORTIFY_SOURCE)
    unset(CMAKE_REQUIRED_DEFINITIONS)
    if(MANDELBROT_HAS_FORTIFY_SOURCE AND NOT MANDELBROT_SANITIZE)
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()

    if(WIN32)
        # A Windows program is laid out anywhere in a 64-bit address space,
        # with no code run from its data (the linker's defaults, said here
        # so that they stay), and carries no build time in its headers.
        add_link_options(LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va
            LINKER:--no-insert-timestamp)
        # MinGW's C library has neither the stack protector's functions nor
        # the checked ones: GCC's libssp has both, and GCC links it in when
        # it links with the flag.
        if(MANDELBROT_HAS_fstack_protector_strong)
            add_link_options(-fstack-protector-strong)
        endif()
    elseif(NOT EMSCRIPTEN)
        # WebAssembly has no relocations left to protect at run time: its
        # code and tables are out of the program's reach.
        add_link_options(LINKER:-z,relro LINKER:-z,now)
    endif()
endif()
