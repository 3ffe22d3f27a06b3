# The product's code in layers that point one way: engine <- content <- session <- window.
#
# The direction is enforced by the compiler, not by review: a layer's sources do not get the
# repository root on their include path but a "view" of it, a folder in the build tree holding
# symbolic links to only the source folders the layer may use (and, where a layer names its JUCE
# modules, to only those modules). An include that points up is then "No such file or
# directory" at the line that wrote it, and so is an include that a permitted header pulls in
# on the layer's behalf. A grep over the sources could not see the latter and would have to
# mimic the preprocessor.
#
# What the include path cannot stop is an include that climbs out of its own folder by a
# relative path ("../processor/..."): quoted includes are looked up beside the including file
# first. sorvane_check_layer_sources() refuses those at configure time.

# sorvane_add_layer(<target>
#     SOURCES <files relative to the project root>...
#     SEES <project folders the layer's sources may include>...
#     [JUCE_MODULES <JUCE modules the layer's sources may include>...]
#     [LAYERS <lower layer targets>...])
#
# Without JUCE_MODULES the layer sees every JUCE module that sorvane_juce compiles.
# Every layer compiles with the same definitions as the JUCE library, whatever it sees, so each
# source compiles to what it did when everything was one target.
function(sorvane_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;SEES;JUCE_MODULES;LAYERS")

    set(view ${CMAKE_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view}/src)
    foreach(folder IN LISTS LAYER_SEES)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/src/${folder} SYMBOLIC)
    endforeach()

    sorvane_check_layer_sources(${name} ${LAYER_SOURCES})
    list(TRANSFORM LAYER_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)

    add_library(${name} STATIC ${LAYER_SOURCES})
    target_include_directories(${name} PRIVATE ${view}/src)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_link_libraries(${name} PUBLIC ${LAYER_LAYERS})

    if(LAYER_JUCE_MODULES)
        file(MAKE_DIRECTORY ${view}/juce)
        foreach(module IN LISTS LAYER_JUCE_MODULES)
            if(NOT IS_DIRECTORY ${JUCE_MODULES_DIR}/${module})
                message(FATAL_ERROR "${name}: no JUCE module '${module}' in ${JUCE_MODULES_DIR}")
            endif()
            file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${view}/juce/${module} SYMBOLIC)
        endforeach()
        target_include_directories(${name} PRIVATE ${view}/juce)
        target_compile_definitions(${name} PRIVATE
            $<TARGET_PROPERTY:sorvane_juce,INTERFACE_COMPILE_DEFINITIONS>)
        # Whatever links this layer links the JUCE library, without its full include path
        # reaching this layer's own sources.
        target_link_libraries(${name} INTERFACE $<LINK_ONLY:sorvane_juce>)
    else()
        target_link_libraries(${name} PUBLIC sorvane_juce)
    endif()
endfunction()

# Refuses, at configure time, a source file of a layer that does not exist or that includes a
# path climbing out of its folder ("../"), which would go round the layer's include view.
function(sorvane_check_layer_sources name)
    foreach(source IN LISTS ARGN)
        set(path ${PROJECT_SOURCE_DIR}/${source})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${name}: listed source ${source} does not exist")
        endif()
        file(STRINGS ${path} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
        if(climbing)
            message(FATAL_ERROR "${name}: ${source} includes a path that leaves its folder: ${climbing}")
        endif()
    endforeach()
endfunction()

# Refuses, at configure time, a file under <folder> (its subfolders included) that includes
# <header>, except the files named after ALLOWED. The window's panels reach the session only
# through processor/SessionFace.h; the processor's own header is for the one file that builds the
# window for the host. The include view cannot say this: the window layer must see processor/ for
# the face. Files added under the folder re-run the check at the next build.
# sorvane_check_include_confined(FOLDER <folder> HEADER <path as included> ALLOWED <files>...)
function(sorvane_check_include_confined)
    cmake_parse_arguments(PARSE_ARGV 0 CHECK "" "FOLDER;HEADER" "ALLOWED")
    string(REPLACE "." "\\." header_pattern ${CHECK_HEADER})
    file(GLOB_RECURSE on_disk CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
        ${PROJECT_SOURCE_DIR}/${CHECK_FOLDER}/*.cpp ${PROJECT_SOURCE_DIR}/${CHECK_FOLDER}/*.h)
    foreach(file IN LISTS on_disk)
        if(file IN_LIST CHECK_ALLOWED)
            continue()
        endif()
        file(STRINGS ${PROJECT_SOURCE_DIR}/${file} including
            REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?${header_pattern}[\">]")
        if(including)
            message(FATAL_ERROR "${file} includes ${CHECK_HEADER}, which only ${CHECK_ALLOWED} may include: ${including}")
        endif()
    endforeach()
endfunction()

# Fails configuration when a folder holds a .cpp that no target lists (it would be silently left
# out of the build), and warns about a header that is not listed.
# sorvane_check_sources_listed(FOLDERS <folders>... LISTED <files>...)
function(sorvane_check_sources_listed)
    cmake_parse_arguments(PARSE_ARGV 0 CHECK "" "" "FOLDERS;LISTED")
    foreach(folder IN LISTS CHECK_FOLDERS)
        file(GLOB on_disk RELATIVE ${PROJECT_SOURCE_DIR}
            ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
        foreach(file IN LISTS on_disk)
            if(NOT file IN_LIST CHECK_LISTED)
                if(file MATCHES "\\.cpp$")
                    message(FATAL_ERROR "${file} is in no source list of CMakeLists.txt; add it to its folder's list")
                else()
                    message(WARNING "${file} is in no source list of CMakeLists.txt; add it to its folder's list")
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
