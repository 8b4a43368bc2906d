# The VST 2 plug-ins. Only the framework's VST 2 wrapper is compiled here, once per
# library that holds a processor, because it reads that library's JucePlugin_* settings;
# it builds against our own interface definitions in platform/vst2. Our entry
# (plugin/PluginEntry.cpp) wraps the framework's. The JUCE modules come compiled from
# velta_juce. Each library exports only the entry points the host looks up, plus EXPORTS.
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
#     SOURCES <files>           the processor's own sources for this plug-in
#     [LIBS <targets>]          libraries holding the processor
#     [EXPORTS <symbols>])      further symbols to export
# One plug-in in one library of its own, with its own copy of everything (the test
# plug-ins).
#
# velta_add_plugin_library(<target>
#     [VERSION <a.b.c>] [VENDOR <text>]
#     OUTPUT_NAME <name>        the file is lib<name>.so.<major version>
#     [INSTALL]                 install into .vst under the install prefix (~/.vst)
#     SOURCES <files> [LIBS <targets>] [EXPORTS <symbols>])
# The product: one shared library with the processor and everything below it, whose
# entry veltaPluginEntry makes an instance of whichever edition asks. Every edition in a
# process runs in it, so they share one DMX output, one interpreter, one message thread.
# Its name does not end in ".so", so hosts scanning the folder do not take it for a
# plug-in.
#
# velta_add_plugin_edition(<target>
#     LIBRARY <target of velta_add_plugin_library>
#     NAME, [PRODUCT], UNIQUE_ID, CATEGORY, [SYNTH], OUTPUT_NAME as above
#     [INSTALL])
# One edition as the host sees it: a small library holding only the VST 2 entry points,
# which hand the edition's identity to the product library found beside it.

set(VELTA_VST2_INTERFACE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/vst2)
set(VELTA_PLUGIN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

# The four characters of an id as one big-endian 32-bit number ('VelS' = 0x56656C53).
function(_velta_four_characters out text what)
    string(LENGTH "${text}" length)
    if(NOT length EQUAL 4)
        message(FATAL_ERROR "${what} must be 4 characters")
    endif()
    string(HEX "${text}" hex)
    set(${out} 0x${hex} PARENT_SCOPE)
endfunction()

# Exports exactly the given symbols from target.
function(_velta_export_only target)
    set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    list(JOIN ARGN "; " exported_list)
    file(CONFIGURE OUTPUT ${version_script}
        CONTENT "{\n  global: ${exported_list};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
    if(NOT VELTA_SANITIZE)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The framework's wrapper compiled into target with one plug-in's settings.
function(_velta_add_framework_wrapper target)
    cmake_parse_arguments(ARG "SYNTH" "NAME;PRODUCT;UNIQUE_ID;CATEGORY;VERSION;VENDOR;DESCRIPTION" "" ${ARGN})
    foreach(required NAME UNIQUE_ID CATEGORY)
        if(NOT ARG_${required})
            message(FATAL_ERROR "${target}: ${required} is required")
        endif()
    endforeach()
    foreach(default_pair "VERSION;${PROJECT_VERSION}" "PRODUCT;${ARG_NAME}" "VENDOR;TORLEN" "DESCRIPTION;${ARG_NAME}")
        list(GET default_pair 0 key)
        list(GET default_pair 1 value)
        if(NOT ARG_${key})
            set(ARG_${key} "${value}")
        endif()
    endforeach()

    _velta_four_characters(id_code "${ARG_UNIQUE_ID}" "${target}: UNIQUE_ID")
    string(SUBSTRING "${ARG_VENDOR}XXXX" 0 4 vendor_text)
    _velta_four_characters(vendor_code "${vendor_text}" "${target}: VENDOR")

    # Version a.b.c as 0x0A0B0C, the form hosts read from the instance record.
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" version_ok "${ARG_VERSION}")
    if(NOT version_ok)
        message(FATAL_ERROR "${target}: VERSION must be a.b.c")
    endif()
    math(EXPR version_code
        "(${CMAKE_MATCH_1} << 16) | (${CMAKE_MATCH_2} << 8) | ${CMAKE_MATCH_3}"
        OUTPUT_FORMAT HEXADECIMAL)

    if(ARG_SYNTH)
        set(is_synth 1)
    else()
        set(is_synth 0)
    endif()

    set(wrapper_unit ${CMAKE_CURRENT_BINARY_DIR}/${target}_FrameworkVstWrapper.cpp)
    file(CONFIGURE OUTPUT ${wrapper_unit}
        CONTENT "#include \"plugin/FrameworkVstWrapper.h\"\n")
    set(wrapper_utils ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp)
    # JUCE's own sources are not ours to fix: keep the build log for our warnings.
    set_source_files_properties(${wrapper_unit} ${wrapper_utils} PROPERTIES COMPILE_OPTIONS -w)
    target_sources(${target} PRIVATE ${wrapper_unit} ${wrapper_utils})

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
        JucePlugin_ManufacturerCode=${vendor_code}
        JucePlugin_PluginCode=${id_code}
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
endfunction()

set(_velta_identity_options "SYNTH")
set(_velta_identity_values "NAME;PRODUCT;UNIQUE_ID;CATEGORY;VERSION;VENDOR;DESCRIPTION")

function(velta_add_plugin target)
    cmake_parse_arguments(ARG "${_velta_identity_options}" "${_velta_identity_values};OUTPUT_NAME"
        "SOURCES;LIBS;EXPORTS" ${ARGN})
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME ${target})
    endif()

    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME})
    set(identity)
    foreach(key IN LISTS _velta_identity_values)
        if(ARG_${key})
            list(APPEND identity ${key} "${ARG_${key}}")
        endif()
    endforeach()
    if(ARG_SYNTH)
        list(APPEND identity SYNTH)
    endif()
    _velta_add_framework_wrapper(${target} ${identity})
    _velta_export_only(${target} VSTPluginMain main ${ARG_EXPORTS})
    target_link_libraries(${target} PRIVATE velta_options ${ARG_LIBS} velta_plugin velta_juce)
endfunction()

function(velta_add_plugin_library target)
    cmake_parse_arguments(ARG "INSTALL" "VERSION;VENDOR;OUTPUT_NAME" "SOURCES;LIBS;EXPORTS" ${ARGN})
    if(NOT ARG_OUTPUT_NAME)
        message(FATAL_ERROR "velta_add_plugin_library(${target}): OUTPUT_NAME is required")
    endif()
    if(NOT ARG_VERSION)
        set(ARG_VERSION ${PROJECT_VERSION})
    endif()
    if(NOT ARG_VENDOR)
        set(ARG_VENDOR TORLEN)
    endif()
    string(REGEX MATCH "^[0-9]+" major "${ARG_VERSION}")

    # One file named lib<name>.so.<major>, which is also its soname: no development
    # link ending in ".so" beside it.
    add_library(${target} SHARED ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} SUFFIX ".so.${major}")
    # The editions' identities replace these framework settings at every entry.
    _velta_add_framework_wrapper(${target} NAME "VELTA" UNIQUE_ID Velt CATEGORY kPlugCategEffect
        VERSION ${ARG_VERSION} VENDOR ${ARG_VENDOR})
    _velta_export_only(${target} veltaPluginEntry ${ARG_EXPORTS})
    target_link_libraries(${target} PRIVATE velta_options ${ARG_LIBS} velta_plugin velta_juce)

    if(ARG_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION .vst COMPONENT plugins)
    endif()
endfunction()

function(velta_add_plugin_edition target)
    cmake_parse_arguments(ARG "SYNTH;INSTALL" "LIBRARY;NAME;PRODUCT;UNIQUE_ID;CATEGORY;OUTPUT_NAME" "" ${ARGN})
    foreach(required LIBRARY NAME UNIQUE_ID CATEGORY OUTPUT_NAME)
        if(NOT ARG_${required})
            message(FATAL_ERROR "velta_add_plugin_edition(${target}): ${required} is required")
        endif()
    endforeach()
    if(NOT ARG_PRODUCT)
        set(ARG_PRODUCT "${ARG_NAME}")
    endif()
    _velta_four_characters(id_code "${ARG_UNIQUE_ID}" "velta_add_plugin_edition(${target}): UNIQUE_ID")
    if(ARG_SYNTH)
        set(is_synth 1)
    else()
        set(is_synth 0)
    endif()

    add_library(${target} MODULE ${VELTA_PLUGIN_SOURCE_DIR}/plugins/EditionEntry.cpp)
    # The product library is found beside the edition, wherever both are put (define
    # both in one folder's CMakeLists.txt, so that they are built side by side too).
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME}
        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE
        VeltaEdition_Name="${ARG_NAME}"
        VeltaEdition_Product="${ARG_PRODUCT}"
        VeltaEdition_UniqueId=${id_code}
        VeltaEdition_Category=${ARG_CATEGORY}
        VeltaEdition_IsSynth=${is_synth})
    _velta_export_only(${target} VSTPluginMain main)
    target_link_libraries(${target} PRIVATE velta_options ${ARG_LIBRARY})

    if(ARG_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION .vst COMPONENT plugins)
    endif()
endfunction()
