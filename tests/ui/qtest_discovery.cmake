# One ctest entry per test function of a QTest program, as
# gtest_discover_tests makes them for GoogleTest: after each build the
# program is asked for its functions (-functions), so that a failure names
# its function and `ctest -R` picks one.
#
#   zarvelo_discover_qtests(TARGET PREFIX prefix [WRAPPER program]
#                           [PROPERTIES name value ...])
#
# The entries are PREFIX followed by the function's name; each runs
# `WRAPPER PROGRAM FUNCTION` (or the program alone), with PROPERTIES set on
# every one.

set(_zarvelo_qtest_add_tests "${CMAKE_CURRENT_LIST_DIR}/qtest_add_tests.cmake")

function(zarvelo_discover_qtests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;WRAPPER" "PROPERTIES")
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
                -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
                -D "TEST_PREFIX=${arg_PREFIX}"
                -D "TEST_WRAPPER=${arg_WRAPPER}"
                -D "TEST_LIST=${target}_TESTS"
                -D "CTEST_FILE=${ctest_file}"
                -P "${_zarvelo_qtest_add_tests}"
        BYPRODUCTS "${ctest_file}"
        VERBATIM)
    # Read by ctest before it runs; before the first build there is no list.
    set(properties "")
    foreach(p IN LISTS arg_PROPERTIES)
        string(APPEND properties " [==[${p}]==]")
    endforeach()
    file(WRITE "${include_file}"
        "if(EXISTS [==[${ctest_file}]==])\n"
        "    include([==[${ctest_file}]==])\n"
        "    if(${target}_TESTS)\n"
        "        set_tests_properties(\${${target}_TESTS} PROPERTIES${properties})\n"
        "    endif()\n"
        "else()\n"
        "    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
