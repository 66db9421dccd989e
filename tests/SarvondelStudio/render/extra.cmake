# The core library is linked before its JSON implementation has landed; these tests never call it.
target_link_options(${target} PRIVATE -Wl,--allow-shlib-undefined)
