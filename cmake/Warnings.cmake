# Warnings for our own sources, as errors: a warning in our code fails the build. JUCE is held
# to none of it: its headers come in as system headers through vlk_juce_headers, and its
# sources are compiled in targets of their own (GCC 12 warns inside JUCE at -O3).
option(VLK_WERROR "Treat warnings in our own code as errors" ON)

set(VLK_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wno-missing-field-initializers)
if(VLK_WERROR)
    list(APPEND VLK_WARNING_FLAGS -Werror)
endif()

add_library(vlk_warnings INTERFACE)
target_compile_options(vlk_warnings INTERFACE ${VLK_WARNING_FLAGS})

# A target that compiles JUCE's modules marks itself, so the warnings stay off its framework
# sources; any source of ours it holds gets them by name.
function(vlk_mark_compiles_juce target)
    set_property(TARGET ${target} PROPERTY VLK_COMPILES_JUCE TRUE)
endfunction()

function(vlk_warn_sources)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${VLK_WARNING_FLAGS})
endfunction()

# Run once, after every folder is added: each compiled target with a source in our tree that
# does not mark itself as compiling JUCE gets vlk_warnings, so a library or an executable added
# later is held to the warnings even when its list file forgets to link them.
function(vlk_apply_warnings dir)
    vlk_targets_under("${dir}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(compilesJuce ${target} VLK_COMPILES_JUCE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR compilesJuce)
            continue()
        endif()
        get_target_property(sourceDir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        if(NOT sources)
            continue()
        endif()
        set(ours FALSE)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<")
                continue()
            endif()
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${sourceDir}")
            string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" inSource)
            string(FIND "${path}" "${PROJECT_BINARY_DIR}/" inBuild)
            if(inSource EQUAL 0 AND NOT inBuild EQUAL 0)
                set(ours TRUE)
                break()
            endif()
        endforeach()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(ours AND NOT vlk_warnings IN_LIST links)
            target_link_libraries(${target} PRIVATE vlk_warnings)
        endif()
    endforeach()
endfunction()
