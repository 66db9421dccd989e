# Run by `cmake --install`: writes the desktop entry with the program's path in the folder being installed,
# the AppStream metadata with this version, and the marker that lets updates replace the folder (never in
# a system prefix: updates do not replace what a package manager keeps). Given: DORV_DESKTOP_SOURCE,
# DORV_VERSION, DORV_RELEASE_DATE, DORV_RELOCATABLE.
set(id com.sarvondel.Studio)
set(program "${CMAKE_INSTALL_PREFIX}/bin/SarvondelStudio")
# An Exec argument is quoted, with ", `, $ and \ escaped inside the quotes, and every \ doubled once more
# for the key's own string escapes.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(DESKTOP_EXEC "\"${quoted}\"")
set(PROJECT_VERSION "${DORV_VERSION}")
set(RELEASE_DATE "${DORV_RELEASE_DATE}")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
configure_file("${DORV_DESKTOP_SOURCE}/${id}.desktop.in" "${root}/share/applications/${id}.desktop" @ONLY)
configure_file("${DORV_DESKTOP_SOURCE}/${id}.metainfo.xml.in" "${root}/share/metainfo/${id}.metainfo.xml" @ONLY)
message(STATUS "Installing: ${root}/share/applications/${id}.desktop")
message(STATUS "Installing: ${root}/share/metainfo/${id}.metainfo.xml")
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(DORV_RELOCATABLE AND NOT prefix MATCHES "^/(usr(/local)?)?/?$")
    file(WRITE "${root}/sarvondel-studio.relocatable"
        "This folder was made by the install step of Sarvondel Studio; updates replace it as a whole.\n")
    message(STATUS "Installing: ${root}/sarvondel-studio.relocatable")
endif()
