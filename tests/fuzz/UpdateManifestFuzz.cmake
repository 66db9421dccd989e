# The Qt-free part of the update service: the version answer, versions, and the marker file.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/SarvondelStudio/service/UpdateManifest.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
