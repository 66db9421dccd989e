# Plays through a private sound server that the audio tests' fixture starts.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/audio/PulseTestServer.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/audio)
