# The install step's tests run `cmake --install` of this build into folders of their own, so the program
# must be built first; the update key's test configures the source tree again.
target_compile_definitions(${target} PRIVATE DORV_BUILD_DIR="${PROJECT_BINARY_DIR}" DORV_CMAKE="${CMAKE_COMMAND}"
    DORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DORV_APP_VERSION="${PROJECT_VERSION}")
if(TARGET SarvondelStudio)
    add_dependencies(${target} SarvondelStudio)
endif()
# A stand-in window for the update tests: the program's first start step and nothing else.
add_executable(dorv_gate_window ${CMAKE_CURRENT_LIST_DIR}/GateWindowMain.cpp
    ${PROJECT_SOURCE_DIR}/SarvondelStudio/service/StartGate.cpp)
target_include_directories(dorv_gate_window PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(${target} dorv_gate_window)
target_compile_definitions(${target} PRIVATE DORV_GATE_WINDOW="$<TARGET_FILE:dorv_gate_window>")
# The installed program started while an update is being installed, on a private X server.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/app/ProgramHarness.cpp)
target_link_libraries(${target} PRIVATE X11 ${CMAKE_DL_LIBS})
