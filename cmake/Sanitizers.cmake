# VLK_SANITIZE builds everything with the sanitizers, the framework too: the plug-in, the tools
# and every test (scripts/tsan.sh for ThreadSanitizer). The libFuzzer build (fuzz/CMakeLists.txt)
# is the lighter one CI runs: our code under ASan and UBSan against a copy of JUCE that is
# instrumented only where the fuzz targets reach into it.

# The fuzz build sanitizes our libraries: every program that links them needs the runtime.
set(VLK_FUZZ_SANITIZERS address,undefined)
if(VLK_BUILD_FUZZ)
    add_link_options(-fsanitize=${VLK_FUZZ_SANITIZERS})
endif()

if(VLK_SANITIZE)
    string(REPLACE ";" "," _vlk_san "${VLK_SANITIZE}")
    add_compile_options(-fsanitize=${_vlk_san} -fno-omit-frame-pointer)
    # Findings in the framework that we leave alone are listed, each with its reason, in
    # ubsan-framework.supp and lsan-framework.supp; nothing of ours belongs there. Only
    # recoverable UBSan checks can be passed: exactly the kinds that file names recover here,
    # and the tests run with halt_on_error, so any other finding still stops them.
    if(VLK_SANITIZE MATCHES "undefined")
        set(_vlk_recover shift-base)
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            string(APPEND _vlk_recover ",function")
        endif()
        add_compile_options(-fno-sanitize-recover=undefined -fsanitize-recover=${_vlk_recover})
    endif()
    # ctest reads this before it runs any test of the build; the tests inherit its environment.
    set(_vlk_options "${CMAKE_BINARY_DIR}/SanitizerOptions.cmake")
    file(WRITE "${_vlk_options}"
        "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
        "    set(ENV{UBSAN_OPTIONS} \"halt_on_error=1:print_stacktrace=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/ubsan-framework.supp\")\n"
        "endif()\n"
        "if(NOT DEFINED ENV{LSAN_OPTIONS})\n"
        "    set(ENV{LSAN_OPTIONS} \"suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-framework.supp\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_vlk_options}")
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
