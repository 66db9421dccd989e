# The program with a command line on stdin, started twice by the two-process tests (and by the sync link
# benchmark); it goes beside the test programs.
if(NOT TARGET SyncTwoProcessPeer)
    add_executable(SyncTwoProcessPeer ${CMAKE_CURRENT_LIST_DIR}/SyncTwoProcessPeerMain.cpp)
    target_link_libraries(SyncTwoProcessPeer PRIVATE SarvondelStudioLib)
    target_compile_options(SyncTwoProcessPeer PRIVATE ${DORV_TEST_COMPILE_OPTIONS})
endif()
add_dependencies(${target} SyncTwoProcessPeer)
# The two-process tests hear the programs' requests for attention on the X server.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SyncTwoProcessAttention.cpp)
target_link_libraries(${target} PRIVATE X11)
