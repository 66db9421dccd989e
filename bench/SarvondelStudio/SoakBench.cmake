# Runs the built program on a private X server through the application tests' harness, with a private
# sound server of the audio tests and the control API tests' loopback client.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/app/ProgramHarness.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/studio/PrivateXServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/audio/PulseTestServer.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/audio)
target_link_libraries(${name} PRIVATE X11 Qt6::Test ${CMAKE_DL_LIBS})
if(TARGET SarvondelStudio)
    add_dependencies(${name} SarvondelStudio)
endif()
