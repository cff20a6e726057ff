# tessarin_module_headers(target folder [HEADERS header...] [GENERATED file...])
# Gives target an include root of its own, build/include/<target>, that holds folder/<header> as a
# link to each header of the source folder (by default every *.h directly in it; a sub-folder is
# a module of its own and gets a root of its own) and to each GENERATED file. The root is the
# target's public include directory, so "folder/X.h" is found only by code that links target:
# an include of a module the code does not link fails to compile. A link to one file per header,
# rather than one to the whole folder, keeps sub-folder modules (platform/components inside
# platform, ui/login inside ui) out of their parent's root.
function(tessarin_module_headers target folder)
    cmake_parse_arguments(ARG "" "" "HEADERS;GENERATED" ${ARGN})
    set(source "${PROJECT_SOURCE_DIR}/${folder}")
    if(NOT ARG_HEADERS)
        file(GLOB ARG_HEADERS CONFIGURE_DEPENDS RELATIVE "${source}" "${source}/*.h")
    endif()
    set(root "${PROJECT_BINARY_DIR}/include/${target}")
    set(links "${root}/${folder}")
    file(MAKE_DIRECTORY "${links}")

    set(wanted "")
    foreach(header ${ARG_HEADERS})
        if(NOT EXISTS "${source}/${header}")
            message(FATAL_ERROR "${target}: no header ${folder}/${header}")
        endif()
        file(CREATE_LINK "${source}/${header}" "${links}/${header}" SYMBOLIC)
        list(APPEND wanted "${links}/${header}")
    endforeach()
    foreach(file ${ARG_GENERATED})
        get_filename_component(name "${file}" NAME)
        file(CREATE_LINK "${file}" "${links}/${name}" SYMBOLIC)
        list(APPEND wanted "${links}/${name}")
    endforeach()
    # A header that was removed or renamed since the last configure must not stay reachable.
    file(GLOB present LIST_DIRECTORIES false "${links}/*")
    foreach(link ${present})
        if(NOT link IN_LIST wanted)
            file(REMOVE "${link}")
        endif()
    endforeach()

    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE "${root}")
    elseif(type STREQUAL "EXECUTABLE")
        target_include_directories(${target} PRIVATE "${root}")
    else()
        target_include_directories(${target} PUBLIC "${root}")
    endif()
endfunction()
