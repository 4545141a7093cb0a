# The build's date, for all that records one (the .deb's file times, the
# Windows programs' headers, the zips' entries, the installer's files), so
# that two builds of one commit give the same bytes, whenever and wherever
# they are made: SOURCE_DATE_EPOCH where it is set; else the last commit's
# time; in a tree unpacked from git archive's tarball, which has no history
# but whose files all carry the commit's time, CMakeLists.txt's time. (A file
# git archive would write differently, as export-subst does, would make the
# tarball differ from the work tree, which dpkg-source refuses in
# git-buildpackage's layout.)
#
#   mandelbrot_source_date_epoch(VARIABLE SOURCE_DIR)
#       Sets VARIABLE to the seconds since 1970, or to "" where none of the
#       three says it.
#   cmake -DSOURCE_DIR=FOLDER -P SourceDateEpoch.cmake
#       Prints the same for the scripts, and fails where there is none.
function(mandelbrot_source_date_epoch variable source_dir)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "" AND EXISTS "${source_dir}/.git")
        find_program(MANDELBROT_GIT git)
        if(MANDELBROT_GIT)
            execute_process(COMMAND ${MANDELBROT_GIT} -C "${source_dir}" log -1 --format=%ct
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
    endif()
    if(epoch STREQUAL "" AND NOT EXISTS "${source_dir}/.git")
        file(TIMESTAMP "${source_dir}/CMakeLists.txt" epoch "%s" UTC)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
    endif()
    set(${variable} "${epoch}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    mandelbrot_source_date_epoch(epoch "${SOURCE_DIR}")
    if(epoch STREQUAL "")
        message(FATAL_ERROR "No build date: no SOURCE_DATE_EPOCH, no commit and no CMakeLists.txt in ${SOURCE_DIR}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${epoch}")
endif()
