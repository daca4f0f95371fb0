# juce_core expands __DATE__ and __TIME__, so ccache only hits with time_macros sloppiness. The
# precompiled headers need pch_defines as well (ccache cannot see the defines inside one), and
# clang's must carry no timestamp, or ccache refuses to cache the compiles that use them.
find_program(VLK_CCACHE ccache)
if(VLK_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${VLK_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
endif()
