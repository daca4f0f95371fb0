# VLK_SANITIZE builds everything with the sanitizers, the framework too: the plug-in, the tools
# and every test (scripts/tsan.sh for ThreadSanitizer). The libFuzzer build (fuzz/CMakeLists.txt)
# is the lighter one CI runs: our code under ASan and UBSan against a copy of JUCE that is
# instrumented only where the fuzz targets reach into it.

# The fuzz build sanitizes our libraries: every program that links them needs the runtime.
set(VLK_FUZZ_SANITIZERS address,undefined)
if(VLK_BUILD_FUZZ)
    add_link_options(-fsanitize=${VLK_FUZZ_SANITIZERS})
endif()

# The sanitizers' defaults as an object library `target`, reading the suppressions in `dir`.
function(vlk_add_sanitizer_defaults target dir)
    add_library(${target} OBJECT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SanitizerDefaults.cpp")
    target_compile_definitions(${target} PRIVATE
        VLK_UBSAN_SUPPRESSIONS="${dir}/ubsan-framework.supp"
        VLK_LSAN_SUPPRESSIONS="${dir}/lsan-framework.supp")
endfunction()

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
    # run once all targets exist), so they hold whichever way a test or a tool is started. They
    # are read from the source tree.
    if(VLK_SANITIZE MATCHES "address|undefined")
        vlk_add_sanitizer_defaults(vlk_sanitizer_defaults "${CMAKE_CURRENT_LIST_DIR}")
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

    # A checkout's path may hold a space, comma or colon, which separate the sanitizers' options:
    # a stand-in whose defaults read the suppressions from a folder named with all three must start.
    set(odd "${CMAKE_BINARY_DIR}/sanitizer defaults, odd:path")
    foreach(supp ubsan-framework.supp lsan-framework.supp)
        configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${supp}" "${odd}/${supp}" COPYONLY)
    endforeach()
    vlk_add_sanitizer_defaults(vlk_sanitizer_defaults_odd_path "${odd}")
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/SanitizerDefaultsStandIn.cpp" CONTENT "int main() { return 0; }\n")
    add_executable(vlk_sanitizer_defaults_stand_in "${CMAKE_BINARY_DIR}/SanitizerDefaultsStandIn.cpp")
    target_link_libraries(vlk_sanitizer_defaults_stand_in PRIVATE vlk_sanitizer_defaults_odd_path)
    add_test(NAME vlk_sanitizer_defaults_odd_path COMMAND vlk_sanitizer_defaults_stand_in)
endfunction()
