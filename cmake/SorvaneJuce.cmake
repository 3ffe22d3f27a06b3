# One static library of JUCE modules. Consumers get its include paths and definitions but do not
# compile any module source again.

set(SORVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# sorvane_add_juce_library(<name> [extra definitions...])
function(sorvane_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name} PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_gui_extra
        juce::juce_dsp
        juce::juce_cryptography
        juce::juce_recommended_config_flags)
    target_compile_definitions(${name} PUBLIC ${SORVANE_JUCE_DEFINITIONS} ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # Re-export what the module targets give their consumer, without their sources.
    target_include_directories(${name} INTERFACE
        $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_link_libraries(${name} PUBLIC
        PkgConfig::SORVANE_CODECS PkgConfig::SORVANE_CURL pthread dl)
endfunction()
