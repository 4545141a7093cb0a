# form_geometry(NAME VARIABLE)
#   Sets VARIABLE to "X,Y,WIDTH,HEIGHT" of control NAME (TForm1 for the
#   window itself) as ui/Unit1.ui stores it, read when the project is
#   configured and again whenever the form changes.
function(form_geometry name variable)
    set(form ${PROJECT_SOURCE_DIR}/ui/Unit1.ui)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${form})
    file(READ ${form} ui)
    set(space "[ \t\r\n]*")
    set(pattern "name=\"${name}\">${space}<property name=\"geometry\">${space}<rect>")
    foreach(side x y width height)
        string(APPEND pattern "${space}<${side}>${space}([0-9]+)${space}</${side}>")
    endforeach()
    string(REGEX MATCH "${pattern}" found "${ui}")
    if(NOT found)
        message(FATAL_ERROR "ui/Unit1.ui stores no geometry for ${name}")
    endif()
    set(${variable} "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}" PARENT_SCOPE)
endfunction()
