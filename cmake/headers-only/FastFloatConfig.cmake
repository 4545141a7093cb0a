# fast_float for the cross builds (Windows, the web): its headers only, copied
# from the build machine's libfast-float-dev into include/ under this
# package's prefix, apart from the machine's other headers (which the cross
# compiler's must not meet).
if(NOT TARGET FastFloat::fast_float)
    add_library(FastFloat::fast_float INTERFACE IMPORTED)
    get_filename_component(fast_float_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
    set_target_properties(FastFloat::fast_float PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${fast_float_prefix}/include")
endif()
