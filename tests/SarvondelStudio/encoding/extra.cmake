# A small program the tests start and kill, to see what happens to its ffmpeg children.
add_executable(encoding_child_host ${folder}/ChildHost.cpp)
target_link_libraries(encoding_child_host PRIVATE SarvondelStudioLib GTest::gtest)
target_include_directories(encoding_child_host PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(${target} encoding_child_host)
