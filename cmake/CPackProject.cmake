# Read by cpack before it packs: the package's file times (the .deb's ar
# members and tar entries, which CPack takes from SOURCE_DATE_EPOCH) are the
# last commit's time, read now, so that a commit made after configuring
# counts too.
include(${CPACK_MANDELBROT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
mandelbrot_source_date_epoch(epoch "${CPACK_MANDELBROT_SOURCE_DIR}")
if(epoch STREQUAL "")
    message(WARNING "No commit time found (no git, no SOURCE_DATE_EPOCH): the package's file times are today's.")
else()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
