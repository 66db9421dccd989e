# The output tests that need a second screen run again on a private X server with two screens
# (1920 x 1080 and 1280 x 720); there a missing second screen fails instead of skipping.
add_test(NAME SarvondelStudio_outputs_TwoScreens
    COMMAND ${folder}/two_screens.sh $<TARGET_FILE:${target}>
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(SarvondelStudio_outputs_TwoScreens PROPERTIES LABELS "SarvondelStudio" TIMEOUT 300)

# The LED output's NDI sender against the stand-in NDI runtime the live-sources tests build.
add_dependencies(${target} fake_ndi_complete)
add_test(NAME SarvondelStudio_outputs_LedNdiSending
    COMMAND ${target} --gtest_filter=LedNdiSending.*:OutputsChecklistSending.*
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(SarvondelStudio_outputs_LedNdiSending PROPERTIES
    ENVIRONMENT "NDI_RUNTIME_DIR_V6=$<TARGET_FILE_DIR:fake_ndi_complete>;DORV_OUTPUTS_FAKE_NDI=1"
    LABELS "SarvondelStudio" TIMEOUT 180)

# The aux outputs' NDI senders and failover against the same stand-in runtime.
add_test(NAME SarvondelStudio_outputs_AuxNdiSending
    COMMAND ${target} --gtest_filter=AuxNdiSending.*
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(SarvondelStudio_outputs_AuxNdiSending PROPERTIES
    ENVIRONMENT "NDI_RUNTIME_DIR_V6=$<TARGET_FILE_DIR:fake_ndi_complete>;DORV_OUTPUTS_FAKE_NDI=1"
    LABELS "SarvondelStudio" TIMEOUT 180)
