# The tests load a stand-in NDI runtime that this folder builds in five variants, each in its own folder
# under the name the loader looks for.
set(fake_ndi_root ${CMAKE_CURRENT_BINARY_DIR}/fake_ndi)
foreach(variant complete nocapture initfalse nosend noextras)
    set(lib fake_ndi_${variant})
    add_library(${lib} SHARED ${folder}/fake_ndi/FakeNdiRuntime.cpp)
    target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME ndi SUFFIX ".so.6" PREFIX "lib"
        LIBRARY_OUTPUT_DIRECTORY ${fake_ndi_root}/${variant})
    add_dependencies(${target} ${lib})
endforeach()
target_compile_definitions(fake_ndi_nocapture PRIVATE FAKE_NO_CAPTURE)
target_compile_definitions(fake_ndi_initfalse PRIVATE FAKE_INIT_FALSE)
target_compile_definitions(fake_ndi_nosend PRIVATE FAKE_NO_SEND)
target_compile_definitions(fake_ndi_noextras PRIVATE FAKE_NO_EXTRAS)
target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})

# Loading happens once per process: each loader scenario runs alone, chosen by DORV_NDI_SCENARIO.
foreach(scenario Missing NoCapture InitFalse NoSend NoExtras Linked WorldWritable)
    add_test(NAME SarvondelStudio_sources_NdiLoader${scenario}
        COMMAND ${target} --gtest_filter=NdiLoaderScenario.${scenario}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(SarvondelStudio_sources_NdiLoader${scenario} PROPERTIES
        ENVIRONMENT "DORV_NDI_SCENARIO=${scenario}" LABELS "SarvondelStudio" TIMEOUT 120)
endforeach()
