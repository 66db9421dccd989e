# Runs the program on a private X server through the application tests' harness.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/app/ProgramHarness.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/studio/PrivateXServer.cpp)
target_link_libraries(${name} PRIVATE X11 ${CMAKE_DL_LIBS})
if(TARGET SarvondelStudio)
    add_dependencies(${name} SarvondelStudio)
endif()
