# The NDI figures run against the stand-in runtime the sources tests build.
target_compile_definitions(${name} PRIVATE DORV_FAKE_NDI_ROOT="${PROJECT_BINARY_DIR}/tests/fake_ndi")
if(TARGET fake_ndi_complete)
    add_dependencies(${name} fake_ndi_complete)
endif()
