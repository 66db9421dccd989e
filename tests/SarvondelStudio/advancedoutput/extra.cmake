# The editor's test card on the LED output runs again on the two-screen X server of the output tests;
# there a missing second screen fails instead of skipping.
add_test(NAME SarvondelStudio_advancedoutput_TwoScreens
    COMMAND ${PROJECT_SOURCE_DIR}/tests/SarvondelStudio/outputs/two_screens.sh $<TARGET_FILE:${target}>
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(SarvondelStudio_advancedoutput_TwoScreens PROPERTIES LABELS "SarvondelStudio" TIMEOUT 300)
