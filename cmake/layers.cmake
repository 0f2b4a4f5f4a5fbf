# The layers: each library sees its own folder and what the libraries it
# links hand on, and nothing else, so that an include that skips a layer or
# points back up does not compile. The whole source root is never an include
# directory; each folder is, on its own, through a directory in the build tree
# that holds a link of that one name to it (build/…/layers/core/core ->
# <source>/core), so every include keeps its text ("core/run/run.h").
#
# A library hands a lower layer on by linking it PUBLIC, and keeps it to
# itself by linking it PRIVATE: core links the ciphers PRIVATE, so the front
# ends over core do not see them.
#
#   zarvelo_layer(<target> <folder>)
#
# makes <folder> (relative to the source root) visible to <target> and, for a
# library, to what links it.
function(zarvelo_layer target folder)
    get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
    string(REPLACE "/" "_" name "${folder}")
    set(view "${CMAKE_BINARY_DIR}/layers/${name}")
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY "${view}/${parent}")
    # Made again where it points elsewhere: a source tree that moved.
    set(points "")
    if(IS_SYMLINK "${view}/${folder}")
        file(READ_SYMLINK "${view}/${folder}" points)
    endif()
    if(NOT points STREQUAL "${root}/${folder}")
        file(CREATE_LINK "${root}/${folder}" "${view}/${folder}" SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE "${view}")
    elseif(type MATCHES "LIBRARY$")
        target_include_directories(${target} PUBLIC "${view}")
    else()
        target_include_directories(${target} PRIVATE "${view}")
    endif()
endfunction()
