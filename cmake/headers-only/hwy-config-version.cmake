# The version of Highway's headers beside this package file, from their own
# macros (in highway.h up to Highway 1.1, in base.h since). Debian's version
# file would also ask for the build machine's 64-bit pointers, which a
# WebAssembly build does not have.
foreach(header base.h highway.h)
    if(NOT hwy_version_lines)
        file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../../include/hwy/${header}" hwy_version_lines
            REGEX "^#define HWY_(MAJOR|MINOR|PATCH) [0-9]+$")
    endif()
endforeach()
string(REGEX REPLACE "[^;]* ([0-9]+)(;|$)" "\\1." PACKAGE_VERSION "${hwy_version_lines}")
string(REGEX REPLACE "\\.$" "" PACKAGE_VERSION "${PACKAGE_VERSION}")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
