# What a Windows program carries in itself: a version resource and the
# application manifest, an icon when ICON is given, and Qt's paths (qt.conf),
# which name the program's folder rather than the folder Qt was built for.
function(mandelbrot_windows_resource target description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
    set(WINDOWS_NAME ${target})
    set(WINDOWS_DESCRIPTION "${description}")
    set(WINDOWS_ICON_LINE "")
    if(arg_ICON)
        set(WINDOWS_ICON_LINE "1 ICON \"${arg_ICON}\"")
    endif()
    set(WINDOWS_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/application.manifest.in ${WINDOWS_MANIFEST} @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/version.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${WINDOWS_MANIFEST};${arg_ICON}")
    target_sources(${target} PRIVATE ${rc})
    qt_add_resources(${target} qt_conf PREFIX /qt/etc BASE ${PROJECT_SOURCE_DIR}/data/windows
        FILES ${PROJECT_SOURCE_DIR}/data/windows/qt.conf)
endfunction()
