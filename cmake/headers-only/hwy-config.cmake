# Highway for the cross builds (Windows, the web): its headers only, copied
# from the build machine's libhwy-dev into include/ under this package's
# prefix, apart from the machine's other headers (which the cross compiler's
# must not meet). The drawing core chooses its instruction set itself and
# loads nothing of Highway's library.
if(NOT TARGET hwy::hwy)
    add_library(hwy::hwy INTERFACE IMPORTED)
    get_filename_component(hwy_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
    set_target_properties(hwy::hwy PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${hwy_prefix}/include")
endif()
