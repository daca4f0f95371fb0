# JUCE is compiled twice: once into vlk_juce (for the tests, the tools and the benchmarks,
# with plug-in hosting on) and once inside the plug-in target by juce_add_plugin. Our own
# libraries compile against JUCE's headers only and link vlk_juce_api, which names the
# compiled copy for the program that links them, so no JUCE object ever lands in two places
# of one link. Both copies share the settings of vlk_juce_config.

pkg_check_modules(VLK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg)
pkg_check_modules(VLK_FFTW REQUIRED IMPORTED_TARGET fftw3f)
find_library(VLK_FFTW_THREADS fftw3f_threads REQUIRED)

set(VLK_JUCE_MODULES juce_audio_utils juce_dsp)

add_library(vlk_juce_config INTERFACE)
target_compile_definitions(vlk_juce_config INTERFACE
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(vlk_juce_config INTERFACE
    PkgConfig::VLK_FFTW ${VLK_FFTW_THREADS} PkgConfig::VLK_CODECS)

# Include paths and the module availability flags, without any module source.
add_library(vlk_juce_headers INTERFACE)
target_include_directories(vlk_juce_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(vlk_juce_headers INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
foreach(_m juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
           juce_gui_extra juce_audio_basics juce_audio_formats juce_audio_devices
           juce_audio_processors juce_audio_utils juce_dsp)
    target_compile_definitions(vlk_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${_m}=1)
endforeach()
target_link_libraries(vlk_juce_headers INTERFACE vlk_juce_config)

# A compiled copy of JUCE for executables: each function and object in a section of its own,
# and whoever links the copy drops the sections it never reaches. The processor's base class
# shares one object with the framework's editor classes, which would otherwise bring in the whole
# window toolkit (and its component code) to every tool, test and benchmark without a window.
# The GNU linkers drop them with --gc-sections; Apple's linker knows no such option and drops
# what is never reached with -dead_strip, splitting objects at their symbols.
function(vlk_juce_copy_drops_unused target)
    if(APPLE)
        target_link_options(${target} INTERFACE LINKER:-dead_strip)
    else()
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} INTERFACE LINKER:--gc-sections)
    endif()
endfunction()

add_library(vlk_juce STATIC)
target_link_libraries(vlk_juce
    PRIVATE ${VLK_JUCE_MODULES}
    PUBLIC vlk_juce_headers
           juce::pkgconfig_JUCE_CURL_LINUX_DEPS
           juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(vlk_juce PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
)
set_target_properties(vlk_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
vlk_mark_compiles_juce(vlk_juce)
vlk_juce_copy_drops_unused(vlk_juce)

# What calls into JUCE links vlk_juce_api: JUCE's headers to compile with, and at the link the
# copy of JUCE that the linking program names in VLK_JUCE_COPY (on itself or its folder),
# vlk_juce when it names none. As a dependency of every library that calls into it, the copy
# lands after all of them on any program's link line, in whatever order the program lists them.
# Static and object libraries link nothing and get no copy: one named for them would be their
# folder's, not that of the programs linking them, and built for nothing (the fuzz build's
# targets, which link vlk_core, would wait for vlk_juce as well as their own copy).
define_property(TARGET PROPERTY VLK_JUCE_COPY INHERITED
    BRIEF_DOCS "The compiled copy of JUCE this program links (default: vlk_juce)"
    FULL_DOCS "Read by vlk_juce_api at the program's link; looked up on its folder when the target has none.")
set(_vlk_juce_copy "$<IF:$<BOOL:$<TARGET_PROPERTY:VLK_JUCE_COPY>>,$<TARGET_PROPERTY:VLK_JUCE_COPY>,vlk_juce>")
set(_vlk_linked "$<NOT:$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,OBJECT_LIBRARY>>>")
add_library(vlk_juce_api INTERFACE)
target_link_libraries(vlk_juce_api INTERFACE vlk_juce_headers "$<LINK_ONLY:$<${_vlk_linked}:${_vlk_juce_copy}>>")
