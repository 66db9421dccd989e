# The install step's test runs `cmake --install` of this build into a folder of its own, so the program
# must be built first.
target_compile_definitions(${target} PRIVATE DORV_BUILD_DIR="${PROJECT_BINARY_DIR}" DORV_CMAKE="${CMAKE_COMMAND}")
if(TARGET SarvondelStudio)
    add_dependencies(${target} SarvondelStudio)
endif()
