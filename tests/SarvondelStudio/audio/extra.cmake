# The end-to-end tests run the mixer against a private sound server the fixture starts.
target_sources(${target} PRIVATE ${folder}/PulseTestServer.cpp)
