# VLK_SANITIZE builds everything with the sanitizers, the framework too: the plug-in, the tools
# and every test (scripts/tsan.sh for ThreadSanitizer). The libFuzzer build (fuzz/CMakeLists.txt)
# is the lighter one CI runs: our code under ASan and UBSan against a copy of JUCE that is
# instrumented only where the fuzz targets reach into it.

# UBSan findings in the framework that we leave alone, each named with its reason. Only
# recoverable checks can be suppressed: the builds below let exactly these kinds recover, and
# the tests run with halt_on_error, so any other finding still stops them.
set(VLK_UBSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/ubsan-framework.supp")
set(VLK_UBSAN_RECOVER shift-base)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND VLK_UBSAN_RECOVER function)
endif()
list(JOIN VLK_UBSAN_RECOVER "," _vlk_recover)
set(VLK_UBSAN_FLAGS -fno-sanitize-recover=undefined -fsanitize-recover=${_vlk_recover})

# The fuzz build sanitizes our libraries: every program that links them needs the runtime.
set(VLK_FUZZ_SANITIZERS address,undefined)
if(VLK_BUILD_FUZZ)
    add_link_options(-fsanitize=${VLK_FUZZ_SANITIZERS})
endif()

# Properties for every sanitized test (gtest_discover_tests ... PROPERTIES).
set(VLK_SANITIZER_TEST_PROPERTIES "")
if(VLK_SANITIZE)
    set(VLK_SANITIZER_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
        "UBSAN_OPTIONS=set:halt_on_error=1:print_stacktrace=1:suppressions=${VLK_UBSAN_SUPPRESSIONS}")
endif()

if(VLK_SANITIZE)
    string(REPLACE ";" "," _vlk_san "${VLK_SANITIZE}")
    add_compile_options(-fsanitize=${_vlk_san} -fno-omit-frame-pointer)
    if(VLK_SANITIZE MATCHES "undefined")
        add_compile_options(${VLK_UBSAN_FLAGS})
    endif()
    add_link_options(-fsanitize=${_vlk_san})
    # The plug-in's VST3 and LV2 modules are linked with --no-undefined, and clang links its
    # sanitizer runtime only into executables. For ASan and UBSan everything links the shared
    # runtime instead (as GCC does by default), so the modules name it and load in any host
    # that loads it first (ours do; another host with LD_PRELOAD). Clang 14's shared TSan
    # runtime crashes at start-up, so with TSan clang builds no plug-in.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        if(VLK_SANITIZE MATCHES "thread")
            if(VLK_BUILD_PLUGIN)
                message(FATAL_ERROR "With clang, VLK_SANITIZE=thread builds the tests and the tools only: "
                    "add -DVLK_BUILD_PLUGIN=OFF (scripts/tsan.sh does)")
            endif()
        else()
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                OUTPUT_VARIABLE _vlk_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            add_link_options(-shared-libsan "LINKER:-rpath,${_vlk_runtime_dir}")
        endif()
    endif()
endif()
