# The update package's checks (Qt-free): signatures through OpenSSL, unpacking through libarchive.
if(NOT TARGET PkgConfig::LIBARCHIVE)
    pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
endif()
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/SarvondelStudio/service/UpdatePackage.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${name} PRIVATE PkgConfig::LIBARCHIVE OpenSSL::Crypto)
