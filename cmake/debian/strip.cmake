# Run by CPack on the staged files before it packs them: strips the programs
# as Debian's dh_strip does, which also drops the .comment and .note sections
# that only name the compiler.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program IN LISTS programs)
    execute_process(
        COMMAND ${CPACK_ZARVELO_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot strip ${program}")
    endif()
    message(STATUS "stripped ${program}")
endforeach()
