# JUCE from Debian's juce-modules-source, compiled once into one position-independent
# static library (velta_juce) that every target links. Debian's JUCE leaves out the
# bundled codecs, so zlib, libpng, libjpeg, libFLAC and Ogg Vorbis come from the system.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(VELTA_JUCE_SYS REQUIRED IMPORTED_TARGET
    freetype2 fontconfig zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

set(VELTA_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_audio_basics
    juce_audio_formats
    juce_audio_processors
    juce_dsp)

set(_velta_juce_sources)
foreach(module IN LISTS VELTA_JUCE_MODULES)
    list(APPEND _velta_juce_sources ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
    file(GLOB _extra ${JUCE_MODULES_DIR}/${module}/${module}_*.cpp)
    list(APPEND _velta_juce_sources ${_extra})
endforeach()
# The ARA bridge of the plug-in hosting module needs the ARA SDK, which we do not use.
list(FILTER _velta_juce_sources EXCLUDE REGEX "juce_audio_processors_ara\\.cpp$|juce_audio_processors_lv2_libs\\.cpp$")

add_library(velta_juce STATIC ${_velta_juce_sources})
set_target_properties(velta_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(velta_juce SYSTEM PUBLIC ${JUCE_MODULES_DIR})

set(_velta_juce_definitions
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_CHECK_MEMORY_LEAKS=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
foreach(module IN LISTS VELTA_JUCE_MODULES)
    list(APPEND _velta_juce_definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(velta_juce PUBLIC ${_velta_juce_definitions}
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

# JUCE's own sources are not ours to fix: keep the build log for our warnings.
target_compile_options(velta_juce PRIVATE -w)

target_link_libraries(velta_juce PUBLIC
    PkgConfig::VELTA_JUCE_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)
