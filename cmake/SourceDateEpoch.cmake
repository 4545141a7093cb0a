# The build's date, for what records one (the package's file times): the
# time of the last commit, so that two builds of one commit give the same
# bytes, whenever and wherever they are made. SOURCE_DATE_EPOCH, where it is
# set, wins; in a tree unpacked from git archive's tarball, which has no
# history, every file carries the commit's time, and CMakeLists.txt's is
# taken. (A file git archive would write differently, as export-subst does,
# would make the tarball differ from the work tree, which dpkg-source
# refuses in git-buildpackage's layout.)
#
#   mandelbrot_source_date_epoch(VARIABLE SOURCE_DIR)
#       Sets VARIABLE to the seconds since 1970, or to "" where neither
#       SOURCE_DATE_EPOCH, git nor the tarball's file times say it.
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
    if(epoch STREQUAL "" AND NOT EXISTS "${source_dir}/.git")
        file(TIMESTAMP "${source_dir}/CMakeLists.txt" epoch "%s" UTC)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
    endif()
    set(${variable} "${epoch}" PARENT_SCOPE)
endfunction()
