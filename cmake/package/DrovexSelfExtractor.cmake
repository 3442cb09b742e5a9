# drovex_add_self_extractor(NAME OUTPUT file INPUTS paths... [PRODUCT text] [VERSION_LINE text]
#     [INFO member] [INSTALLER member] [PARAMETERS text] [COMPRESS] [ICON file]
#     [FILE_VERSION v] [CODEPAGE n] [TIMEZONE zone])
# adds the target NAME, built by default, that packs the INPUTS (files and folders, relative
# to the current source folder) behind DROVEX_STUB into OUTPUT (relative to the current
# binary folder). drovex-pack names every file and folder it read in a dependency file, so
# the output is packed again when one of them changes, a file added to an input folder
# included, and only then (Ninja, and Makefiles from CMake 3.20 on).

# A dependency file's paths are taken as written, relative to the top of the build.
if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
endif()

function(drovex_add_self_extractor name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "COMPRESS"
        "OUTPUT;PRODUCT;VERSION_LINE;INFO;INSTALLER;PARAMETERS;ICON;FILE_VERSION;CODEPAGE;TIMEZONE"
        "INPUTS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "drovex_add_self_extractor(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_OUTPUT OR NOT arg_INPUTS)
        message(FATAL_ERROR "drovex_add_self_extractor(${name}) needs OUTPUT and INPUTS")
    endif()
    if(CMAKE_VERSION VERSION_LESS 3.20 AND NOT CMAKE_GENERATOR MATCHES "Ninja")
        message(FATAL_ERROR "drovex_add_self_extractor(${name}) needs CMake 3.20 or later for "
            "the ${CMAKE_GENERATOR} generator (its dependency files), or Ninja")
    endif()
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.drovex.d")

    set(inputs "")
    foreach(input IN LISTS arg_INPUTS)
        get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND inputs "${input}")
    endforeach()
    set(options "")
    foreach(pair PRODUCT:--product VERSION_LINE:--version-line INFO:--info
            INSTALLER:--installer PARAMETERS:--parameters FILE_VERSION:--file-version
            CODEPAGE:--codepage TIMEZONE:--timezone)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 key)
        list(GET pair 1 option)
        if(DEFINED arg_${key})
            list(APPEND options "${option}=${arg_${key}}")
        endif()
    endforeach()
    set(icon "")
    if(arg_ICON)
        get_filename_component(icon "${arg_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND options "--icon=${icon}")
    endif()
    if(arg_COMPRESS)
        list(APPEND options --compress)
    endif()

    add_custom_command(OUTPUT "${output}"
        COMMAND drovex::pack create --stub "${DROVEX_STUB}" --output "${output}"
                --depfile "${depfile}" -q ${options} -- ${inputs}
        DEPENDS drovex::pack "${DROVEX_STUB}" ${icon} ${inputs}
        DEPFILE "${depfile}"
        COMMENT "Packing ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
