# The public key update packages are signed with: empty, or 64 hex digits (the 32 bytes of the Ed25519
# key). Included by the program's build, and run on its own (`cmake -DDORV_UPDATE_PUBLIC_KEY=… -P`) to
# check a key. CMake's regular expressions have no counted repetition: the length is checked apart.
function(dorv_check_update_key key)
    string(LENGTH "${key}" length)
    if(NOT (length EQUAL 0 OR (length EQUAL 64 AND key MATCHES "^[0-9a-fA-F]+$")))
        message(FATAL_ERROR "DORV_UPDATE_PUBLIC_KEY must be empty or 64 hex digits")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    dorv_check_update_key("${DORV_UPDATE_PUBLIC_KEY}")
endif()
