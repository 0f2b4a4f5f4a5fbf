# Run after a QTest program is built (see qtest_discovery.cmake): writes
# CTEST_FILE with one add_test per test function that TEST_EXECUTABLE lists,
# and the entries' names in the variable named TEST_LIST.

# Listing the functions shows no window, but a QApplication needs a platform.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
    COMMAND "${TEST_EXECUTABLE}" -functions
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 60)
if(NOT result EQUAL 0)
    file(REMOVE "${CTEST_FILE}")
    message(FATAL_ERROR "${TEST_EXECUTABLE} -functions failed (${result}):\n${output}${errors}")
endif()

set(content "")
set(names "")
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
        set(function "${CMAKE_MATCH_1}")
        set(name "${TEST_PREFIX}${function}")
        if(TEST_WRAPPER)
            string(APPEND content "add_test([==[${name}]==] [==[${TEST_WRAPPER}]==] [==[${TEST_EXECUTABLE}]==] ${function})\n")
        else()
            string(APPEND content "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] ${function})\n")
        endif()
        string(APPEND names " [==[${name}]==]")
    endif()
endforeach()
if(names STREQUAL "")
    message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test function:\n${output}${errors}")
endif()
string(APPEND content "set(${TEST_LIST}${names})\n")
file(WRITE "${CTEST_FILE}" "${content}")
