# Sources are gathered per folder so that a new file needs no edit here.
function(dorv_collect_sources out_var root)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${root}/*.cpp" "${root}/*.h")
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()
