# The build refuses an include that skips a layer or points back up: a file
# of each layer is compiled once more, with exactly the flags the build gives
# it (compile_commands.json), in place of its own text a single include of a
# header it may or may not see.
#   cmake -DDATABASE=compile_commands.json -DSOURCE_DIR=<root> -DWORK_DIR=<dir> -DWITH_UI=ON|OFF -P layers_test.cmake

# A file of the layer, a header, and whether the layer sees it.
set(cases
    "ciphers/cpu_level.cpp|ciphers/block64.h|sees"
    "ciphers/cpu_level.cpp|base/direction.h|sees"
    "ciphers/cpu_level.cpp|core/run/run.h|refuses"
    "core/run/run.cpp|core/run/run.h|sees"
    "core/run/run.cpp|ciphers/cpu_level.h|sees"
    "core/run/run.cpp|cli/report.h|refuses"
    "core/run/run.cpp|ui/modal.h|refuses"
    "core/run/run.cpp|res/resource.h|refuses"
    "recover/search.cpp|recover/search.h|sees"
    "recover/search.cpp|core/run/run.h|sees"
    "recover/search.cpp|ciphers/des/des.h|sees"
    "recover/search.cpp|cli/report.h|refuses"
    "cli/commands.cpp|cli/report.h|sees"
    "cli/commands.cpp|core/run/exit_codes.h|sees"
    "cli/commands.cpp|recover/search.h|sees"
    "cli/commands.cpp|core/run/run.h|sees"
    "cli/commands.cpp|base/direction.h|sees"
    "cli/commands.cpp|ciphers/cpu_level.h|refuses"
    "cli/commands.cpp|ciphers/block64.h|refuses"
    "cli/commands.cpp|ui/modal.h|refuses"
    "ui/modal.cpp|ui/modal.h|sees"
    "ui/modal.cpp|core/run/run.h|sees"
    "ui/modal.cpp|ciphers/cpu_level.h|refuses"
    "ui/modal.cpp|cli/report.h|refuses"
)

file(READ "${DATABASE}" database)
string(JSON entries LENGTH "${database}")
math(EXPR last "${entries} - 1")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The command and folder by which the build compiles `source`, as a list.
function(compile_command source out_command out_folder)
    foreach(i RANGE ${last})
        string(JSON file GET "${database}" ${i} file)
        if(file STREQUAL "${SOURCE_DIR}/${source}")
            string(JSON command GET "${database}" ${i} command)
            string(JSON folder GET "${database}" ${i} directory)
            separate_arguments(command UNIX_COMMAND "${command}")
            set(${out_command} "${command}" PARENT_SCOPE)
            set(${out_folder} "${folder}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out_command} "" PARENT_SCOPE)
endfunction()

set(failures 0)
set(n 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 source)
    list(GET case 1 header)
    list(GET case 2 expected)
    if(source MATCHES "^ui/" AND NOT WITH_UI)
        continue()
    endif()
    compile_command("${source}" command folder)
    if(NOT command)
        message(SEND_ERROR "${source}: not in ${DATABASE}")
        math(EXPR failures "${failures} + 1")
        continue()
    endif()
    # The build's flags without its output, its dependency file and its source.
    set(flags)
    set(skip FALSE)
    foreach(argument IN LISTS command)
        if(skip)
            set(skip FALSE)
        elseif(argument MATCHES "^-(o|c|MF|MT|MQ)$")
            set(skip TRUE)
        elseif(NOT argument MATCHES "^-(MD|MMD)$")
            list(APPEND flags "${argument}")
        endif()
    endforeach()
    math(EXPR n "${n} + 1")
    set(probe "${WORK_DIR}/probe_${n}.cpp")
    file(WRITE "${probe}" "#include \"${header}\"\n")
    execute_process(COMMAND ${flags} -fsyntax-only "${probe}" WORKING_DIRECTORY "${folder}"
                    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    if(expected STREQUAL "sees" AND NOT status EQUAL 0)
        message(SEND_ERROR "${source} should see ${header}, but does not:\n${errors}")
        math(EXPR failures "${failures} + 1")
    elseif(expected STREQUAL "refuses")
        # Refused for not finding the header, not for anything in it.
        string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${header}")
        if(status EQUAL 0)
            message(SEND_ERROR "${source} sees ${header}, a layer it must not see")
            math(EXPR failures "${failures} + 1")
        elseif(NOT errors MATCHES "${pattern}(: No such file or directory|' file not found)")
            message(SEND_ERROR "${source} with ${header} failed, but not for want of the header:\n${errors}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} of ${n} layer checks failed")
endif()
message(STATUS "${n} layer checks passed")
