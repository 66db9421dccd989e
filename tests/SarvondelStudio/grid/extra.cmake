# The glyph test reads the program's sources for the symbols their texts use.
target_compile_definitions(${target} PRIVATE DORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
