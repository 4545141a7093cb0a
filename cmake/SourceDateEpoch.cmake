# The build's date, for what records one (the package's file times): the
# time of the last commit, so that two builds of one commit give the same
# bytes, whenever and wherever they are made. SOURCE_DATE_EPOCH, where it is
# set, wins; a tree exported by git archive has the time written into
# source-date-epoch.
#
#   mandelbrot_source_date_epoch(VARIABLE SOURCE_DIR)
#       Sets VARIABLE to the seconds since 1970, or to "" where neither
#       SOURCE_DATE_EPOCH, git nor the exported file says it.
function(mandelbrot_source_date_epoch variable source_dir)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "" AND EXISTS "${source_dir}/.git")
        find_program(MANDELBROT_GIT git)
        if(MANDELBROT_GIT)
            execute_process(COMMAND ${MANDELBROT_GIT} -C "${source_dir}" log -1 --format=%ct
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
            if(failed)
                set(epoch "")
            endif()
        endif()
    endif()
    if(epoch STREQUAL "" AND EXISTS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/source-date-epoch")
        file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/source-date-epoch" epoch LIMIT_COUNT 1)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
    endif()
    set(${variable} "${epoch}" PARENT_SCOPE)
endfunction()
