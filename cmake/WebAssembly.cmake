# The window as a browser page, built with emscripten against a static Qt for
# WebAssembly. Included before the program's folders, so that every file is
# compiled alike.

# The drawing core's vectors: WebAssembly's 128-bit SIMD, two doubles a lane
# pair, with the same rounding as every other target.
add_compile_options(-msimd128)
# A refused entry is an exception, caught where the click is handled. Qt for
# WebAssembly builds without them; the program's own files are built with
# them, and so is the link, which adds emscripten's support. (WebAssembly's
# own exceptions would take less code, but Qt's objects use emscripten's
# emulated ones, and the two do not link together.)
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The page downloads the program before it can show the window: the link,
# where binaryen optimises the whole of it with Qt, is for the smallest size.
# The error box waits for nothing (ui/ErrorBoxModal_wasm.cpp), so the program
# needs no asyncify, which would make it half as large again.
# emscripten's small allocator and no code for environments other than a
# page's are less to download too.
add_link_options(-Oz -sMALLOC=emmalloc -sENVIRONMENT=web)
