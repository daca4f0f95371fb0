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
    # Every program links the suppressions as its sanitizers' defaults (vlk_link_sanitizer_defaults,
    # run once all targets exist), so they hold whichever way a test or a tool is started.
    if(VLK_SANITIZE MATCHES "address|undefined")
        add_library(vlk_sanitizer_defaults OBJECT "${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp")
        target_compile_definitions(vlk_sanitizer_defaults PRIVATE
            VLK_UBSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/ubsan-framework.supp"
            VLK_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan-framework.supp")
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

# Links the sanitizers' defaults into every executable under `dir`, ours and those the framework's
# functions made for the plug-in (the Standalone, the LV2 helper that loads the plug-in).
function(vlk_link_sanitizer_defaults dir)
    if(NOT TARGET vlk_sanitizer_defaults)
        return()
    endif()
    vlk_targets_under("${dir}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE vlk_sanitizer_defaults)
        endif()
    endforeach()
endfunction()
