# Runs two programs with a command line, the sync tests' peer program, which it needs built.
if(TARGET SyncTwoProcessPeer)
    add_dependencies(${name} SyncTwoProcessPeer)
endif()
