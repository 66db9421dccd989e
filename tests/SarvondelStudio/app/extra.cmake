# The program's own tests drive it through a private X server: Xlib for its windows, XTest (loaded at run
# time) for keys; the window tests on a screen of a given size with a window manager.
target_sources(${target} PRIVATE ${folder}/ProgramHarness.cpp ${folder}/FramedScreen.cpp)
target_link_libraries(${target} PRIVATE X11 ${CMAKE_DL_LIBS})
if(TARGET SarvondelStudio)
    add_dependencies(${target} SarvondelStudio)
endif()
# The version the program shows in its window title.
target_compile_definitions(${target} PRIVATE DORV_APP_VERSION="${PROJECT_VERSION}")
