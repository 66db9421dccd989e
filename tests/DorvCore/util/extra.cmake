target_link_libraries(${target} PRIVATE snappy)
# The service hosts the core was built with, so the tests can tell them from the settings override.
target_compile_definitions(${target} PRIVATE
    DORV_TEST_SERVICE_HOST="${DORV_SERVICE_HOST}"
    DORV_TEST_SERVICE_FALLBACK_HOST="${DORV_SERVICE_FALLBACK_HOST}")
