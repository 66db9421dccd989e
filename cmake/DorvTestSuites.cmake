# Registers a GoogleTest program with CTest as one test per test suite (every test of the suite in one
# process), found when CTest starts by listing the program's tests. A test process of the program costs a
# second or more before its first test runs (its libraries, an X server of its own, the GL driver), so
# one process a suite instead of one a test saves most of a run's time, while suites still run side by
# side.
#
#   dorv_add_test_suites(TARGET PREFIX name WORKING_DIRECTORY dir TIMEOUT seconds LABELS labels)
#
# A suite's test is named PREFIX:Suite (two programs may have suites of one name). The program is told
# its TIMEOUT in DORV_TEST_TIME_LIMIT, so that a test still running near the end can name itself.
#
# When CTest runs with DORV_TEST_EXCLUDE set to a GoogleTest filter (Suite.Test:Suite.Other), those tests
# are left out of every suite.

set(DORV_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(dorv_add_test_suites target)
    cmake_parse_arguments(ARG "" "PREFIX;WORKING_DIRECTORY;TIMEOUT" "LABELS" ${ARGN})
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(DORV_LISTING_SUITES ON)
include(\"${DORV_TEST_SUITES_SCRIPT}\")
dorv_list_test_suites(\"$<TARGET_FILE:${target}>\" \"${ARG_PREFIX}\" \"${ARG_WORKING_DIRECTORY}\" \"${ARG_TIMEOUT}\" \"${ARG_LABELS}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Runs inside CTest: lists the program's suites and adds a test for each.
macro(dorv_list_test_suites program prefix workdir timeout labels)
    if(NOT EXISTS "${program}")
        add_test("${program}_NOT_BUILT" "${program}")
    else()
        execute_process(COMMAND "${program}" --gtest_list_tests
            WORKING_DIRECTORY "${workdir}" TIMEOUT 120
            OUTPUT_VARIABLE dorv_listing RESULT_VARIABLE dorv_listed)
        if(NOT dorv_listed EQUAL 0)
            add_test("${program}_LISTING_FAILED" "${program}" --gtest_list_tests)
        else()
            set(dorv_exclude "$ENV{DORV_TEST_EXCLUDE}")
            string(REPLACE "\n" ";" dorv_lines "${dorv_listing}")
            foreach(dorv_line IN LISTS dorv_lines)
                # A suite line starts in the first column and ends with a dot (a parameterised suite
                # may be followed by a comment); test lines are indented.
                if(dorv_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
                    set(dorv_suite "${CMAKE_MATCH_1}")
                    set(dorv_filter "${dorv_suite}.*")
                    if(dorv_exclude)
                        string(APPEND dorv_filter "-${dorv_exclude}")
                    endif()
                    add_test("${prefix}:${dorv_suite}" "${program}" "--gtest_filter=${dorv_filter}")
                    set_tests_properties("${prefix}:${dorv_suite}" PROPERTIES
                        WORKING_DIRECTORY "${workdir}" TIMEOUT "${timeout}" LABELS "${labels}"
                        ENVIRONMENT "DORV_TEST_TIME_LIMIT=${timeout}")
                endif()
            endforeach()
        endif()
    endif()
endmacro()
