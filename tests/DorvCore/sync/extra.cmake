# The slave of the two-process test runs as a program of its own.
add_executable(sync_test_peer ${CMAKE_CURRENT_LIST_DIR}/sync_test_peer.cpp)
target_link_libraries(sync_test_peer PRIVATE DorvCore)
add_dependencies(${target} sync_test_peer)
# The hostile-peer tests compute the PIN proofs of earlier versions to show nothing they receive matches.
find_package(OpenSSL REQUIRED)
target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
