# The decks, encoder and aux outputs are left out (support/ShowWithoutDecks.cpp): the functions' calls
# into them are compiled without the dynamic type check, which would need their type information.
fuzz_program_sources(${name} remote/VmixFunctions.cpp medialist/MediaItemViewModel.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/SarvondelStudio/remote/VmixFunctions.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/ShowWithoutDecks.cpp)
