# The parts a build can do without (the benchmarks, the fuzzer) each have a
# cache variable of three values: AUTO, the default, builds the part where
# what it needs is found and says that it is left out where it is not; ON
# builds it or stops with what is missing; OFF leaves it out unasked.
#
#   mandelbrot_optional(VARIABLE DOC)
#       Declares VARIABLE, AUTO unless given. if(VARIABLE) is true for AUTO
#       and ON: whether to look for what the part needs at all.
#   mandelbrot_optional_found(RESULT VARIABLE PART NEEDS FOUND)
#       Sets RESULT to whether PART (in words) is built, given whether what
#       it needs (NEEDS, in words: the Debian package too) was FOUND.

macro(mandelbrot_optional variable doc)
    set(${variable} AUTO CACHE STRING "${doc}: AUTO (where what it needs is found), ON or OFF")
    set_property(CACHE ${variable} PROPERTY STRINGS AUTO ON OFF)
endmacro()

function(mandelbrot_optional_found result variable part needs found)
    string(TOUPPER "${${variable}}" value)
    if(NOT ${variable})
        set(${result} FALSE PARENT_SCOPE)
    elseif(found)
        set(${result} TRUE PARENT_SCOPE)
    elseif(value STREQUAL "AUTO")
        message(STATUS "Left out: ${part}, for want of ${needs} (${variable}=ON requires it)")
        set(${result} FALSE PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${variable} is ${${variable}}, but ${part} needs ${needs}, which is not found")
    endif()
endfunction()
