# Sources are gathered per folder so that a new file needs no edit here.
function(dorv_collect_sources out_var root)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${root}/*.cpp" "${root}/*.h")
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Sources compiled in batches: one translation unit includes several files of a feature's folder, so the
# heavy headers they share are parsed once a batch; cmake/batch_sources.py keeps apart files whose own
# names could meet. A file-local name added since the last configure can still meet a batch mate's:
# configure again (or set DORV_BATCH to 1 while working on such a file).
set(DORV_BATCH 6 CACHE STRING "Source files compiled together in one translation unit (1: each alone)")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# dorv_batched_sources(<target> <out-var> SOURCES <file>... [ALONE <file>...]): the files to compile in
# place of SOURCES; ALONE names sources that keep their own translation unit (per-file settings).
function(dorv_batched_sources target out_var)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;ALONE")
    set(lines "")
    foreach(source ${arg_SOURCES})
        if(source IN_LIST arg_ALONE)
            string(APPEND lines "alone ${source}\n")
        else()
            string(APPEND lines "${source}\n")
        endif()
    endforeach()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/batches/${target}")
    file(CONFIGURE OUTPUT "${dir}/sources.txt" CONTENT "${lines}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/batch_sources.py)
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/batch_sources.py "${dir}" "${DORV_BATCH}"
            "${dir}/sources.txt"
        OUTPUT_VARIABLE compiled RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "batching the sources of ${target} failed")
    endif()
    string(STRIP "${compiled}" compiled)
    string(REPLACE "\n" ";" compiled "${compiled}")
    set(${out_var} ${compiled} PARENT_SCOPE)
endfunction()

# What a batched target needs besides its sources: GCC warns of a type with a member from a file's
# anonymous namespace when that file is not the translation unit's main file, as every batched one is.
function(dorv_batched_target target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND DORV_BATCH GREATER 1)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
