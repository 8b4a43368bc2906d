# velta_add_plugin: one VST 2 plug-in, a shared library built from a processor (a
# juce::AudioProcessor and the createPluginFilter() that makes it).
#
# The JUCE modules come compiled from velta_juce. Only the framework's VST 2 wrapper is
# compiled here, once per plug-in, because it reads the plug-in's JucePlugin_* settings;
# it builds against our own interface definitions in platform/vst2. Our entry
# (plugin/PluginEntry.cpp) wraps the framework's. The library exports only the entry
# points the host looks up, plus EXPORTS.
#
# velta_add_plugin(<target>
#     NAME <text>               name shown by hosts (the effect name)
#     [PRODUCT <text>]          product string; default: NAME
#     UNIQUE_ID <4 characters>  VST 2 unique id, e.g. VelS
#     CATEGORY <name>           VST 2 plug-in category, e.g. kPlugCategEffect
#     [SYNTH]                   instrument edition: synth flag instead of no sound in stop
#     [VERSION <a.b.c>]         default: the project's version
#     [VENDOR <text>]           default: TORLEN
#     [DESCRIPTION <text>]
#     [OUTPUT_NAME <file name>] the library's file name without ".so"; default <target>
#     [INSTALL]                 install into .vst under the install prefix (~/.vst)
#     SOURCES <files>           the processor's own sources for this plug-in
#     [LIBS <targets>]          libraries holding the processor
#     [EXPORTS <symbols>])      further symbols to export

set(VELTA_VST2_INTERFACE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/vst2)

function(velta_add_plugin target)
    cmake_parse_arguments(ARG "SYNTH;INSTALL"
        "NAME;PRODUCT;UNIQUE_ID;CATEGORY;VERSION;VENDOR;DESCRIPTION;OUTPUT_NAME"
        "SOURCES;LIBS;EXPORTS" ${ARGN})

    foreach(required NAME UNIQUE_ID CATEGORY)
        if(NOT ARG_${required})
            message(FATAL_ERROR "velta_add_plugin(${target}): ${required} is required")
        endif()
    endforeach()
    string(LENGTH "${ARG_UNIQUE_ID}" id_length)
    if(NOT id_length EQUAL 4)
        message(FATAL_ERROR "velta_add_plugin(${target}): UNIQUE_ID must be 4 characters")
    endif()
    if(NOT ARG_VERSION)
        set(ARG_VERSION ${PROJECT_VERSION})
    endif()
    if(NOT ARG_PRODUCT)
        set(ARG_PRODUCT "${ARG_NAME}")
    endif()
    if(NOT ARG_VENDOR)
        set(ARG_VENDOR TORLEN)
    endif()
    if(NOT ARG_DESCRIPTION)
        set(ARG_DESCRIPTION "${ARG_NAME}")
    endif()
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME ${target})
    endif()

    # The four characters of the id as one big-endian 32-bit number ('VelS' = 0x56656C53).
    string(HEX "${ARG_UNIQUE_ID}" id_hex)
    string(SUBSTRING "${ARG_VENDOR}XXXX" 0 4 vendor_code)
    string(HEX "${vendor_code}" vendor_hex)

    # Version a.b.c as 0x0A0B0C, the form hosts read from the instance record.
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" version_ok "${ARG_VERSION}")
    if(NOT version_ok)
        message(FATAL_ERROR "velta_add_plugin(${target}): VERSION must be a.b.c")
    endif()
    math(EXPR version_code
        "(${CMAKE_MATCH_1} << 16) | (${CMAKE_MATCH_2} << 8) | ${CMAKE_MATCH_3}"
        OUTPUT_FORMAT HEXADECIMAL)

    if(ARG_SYNTH)
        set(is_synth 1)
    else()
        set(is_synth 0)
    endif()

    # The framework's wrapper, compiled for this plug-in only.
    set(wrapper_unit ${CMAKE_CURRENT_BINARY_DIR}/${target}_FrameworkVstWrapper.cpp)
    file(CONFIGURE OUTPUT ${wrapper_unit}
        CONTENT "#include \"plugin/FrameworkVstWrapper.h\"\n")
    set(wrapper_utils ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp)
    # JUCE's own sources are not ours to fix: keep the build log for our warnings.
    set_source_files_properties(${wrapper_unit} ${wrapper_utils} PROPERTIES COMPILE_OPTIONS -w)

    add_library(${target} MODULE ${ARG_SOURCES} ${wrapper_unit} ${wrapper_utils})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME ${ARG_OUTPUT_NAME}
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${VELTA_VST2_INTERFACE_DIR})
    target_compile_definitions(${target} PRIVATE
        JucePlugin_Build_VST=1
        JucePlugin_Build_VST3=0
        JucePlugin_Build_AU=0
        JucePlugin_Build_AUv3=0
        JucePlugin_Build_AAX=0
        JucePlugin_Build_Standalone=0
        JucePlugin_Build_LV2=0
        JucePlugin_Build_Unity=0
        JucePlugin_Enable_ARA=0
        JucePlugin_Name="${ARG_NAME}"
        JucePlugin_Desc="${ARG_DESCRIPTION}"
        JucePlugin_Manufacturer="${ARG_VENDOR}"
        JucePlugin_ManufacturerWebsite=""
        JucePlugin_ManufacturerEmail=""
        JucePlugin_ManufacturerCode=0x${vendor_hex}
        JucePlugin_PluginCode=0x${id_hex}
        JucePlugin_VSTUniqueID=JucePlugin_PluginCode
        JucePlugin_IsSynth=${is_synth}
        JucePlugin_WantsMidiInput=1
        JucePlugin_ProducesMidiOutput=0
        JucePlugin_IsMidiEffect=0
        JucePlugin_EditorRequiresKeyboardFocus=0
        JucePlugin_Version=${ARG_VERSION}
        JucePlugin_VersionString="${ARG_VERSION}"
        JucePlugin_VersionCode=${version_code}
        JucePlugin_VSTCategory=${ARG_CATEGORY}
        JucePlugin_VSTNumMidiInputs=16
        JucePlugin_VSTNumMidiOutputs=16
        VeltaPlugin_ProductString="${ARG_PRODUCT}")

    # Export the entry points and nothing else: each plug-in keeps its own copy of
    # JUCE to itself, so two plug-ins in one host never share framework state.
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    set(exported VSTPluginMain main ${ARG_EXPORTS})
    list(JOIN exported "; " exported_list)
    file(CONFIGURE OUTPUT ${version_script}
        CONTENT "{\n  global: ${exported_list};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
    if(NOT VELTA_SANITIZE)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})

    target_link_libraries(${target} PRIVATE velta_options ${ARG_LIBS} velta_plugin velta_juce)

    if(ARG_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION .vst COMPONENT plugins)
    endif()
endfunction()
