pkg_check_modules(FUZZ_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
fuzz_program_sources(${name} remote/VmixApiHost.cpp remote/VmixXmlText.cpp remote/LocalNet.cpp)
target_link_libraries(${name} PRIVATE PkgConfig::FUZZ_LIBXML2)
