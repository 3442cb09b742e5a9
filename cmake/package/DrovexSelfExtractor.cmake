# drovex_add_self_extractor(NAME OUTPUT file INPUTS paths... [PRODUCT text] [VERSION_LINE text]
#     [INFO member] [INSTALLER member] [PARAMETERS text] [COMPRESS] [ICON file]
#     [FILE_VERSION v] [CODEPAGE n] [TIMEZONE zone] [TITLE text] [NOTICE text]
#     [INSTALLER_EXIT_CODE])
# (INFO and INSTALLER name members by their stored paths, with / or \ between components)
# adds the target NAME, built by default, that packs the INPUTS (files and folders, relative
# to the current source folder) behind DROVEX_STUB into OUTPUT (relative to the current
# binary folder). drovex-pack names every file and folder it read in a dependency file, so
# the output is packed again when one of them changes, a file added to an input folder
# included, and only then (Ninja, and Makefiles from CMake 3.20 on). TITLE, NOTICE and
# INSTALLER_EXIT_CODE are drovex-pack's --title, --notice and --installer-exit-code.

# Ninja reads the dependency file as drovex-pack writes it (its target relative to the top of
# the build, where the pack runs, the paths read absolute): CMake's rewriting of the file
# would drop the escape of a # in a file name.
if(POLICY CMP0116)
    cmake_policy(SET CMP0116 OLD)
endif()

function(drovex_add_self_extractor name)
    set(one_value OUTPUT PRODUCT VERSION_LINE INFO INSTALLER PARAMETERS ICON FILE_VERSION
        CODEPAGE TIMEZONE TITLE NOTICE)
    cmake_parse_arguments(PARSE_ARGV 1 arg "COMPRESS;INSTALLER_EXIT_CODE" "${one_value}" "INPUTS")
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
    # The rule names the output as the build tool does: Ninja from the top of the build,
    # Makefiles from the current binary folder. The pack runs there and is given that name.
    if(CMAKE_GENERATOR MATCHES "Ninja")
        set(folder "${CMAKE_BINARY_DIR}")
    else()
        set(folder "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    file(RELATIVE_PATH output_name "${folder}" "${output}")
    # The Makefile generators of CMake 3.20 to 3.25 at least add each new dependency file to
    # the dependencies gathered before instead of replacing them, so that a file once read
    # and since deleted would make every build pack again: their gathered list is dropped
    # whenever the pack has written a new dependency file.
    set(forget_gathered "")
    if(NOT CMAKE_GENERATOR MATCHES "Ninja")
        set(forget_gathered COMMAND "${CMAKE_COMMAND}" -E rm -f
            "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/compiler_depend.internal")
    endif()

    set(inputs "")
    foreach(input IN LISTS arg_INPUTS)
        get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND inputs "${input}")
    endforeach()
    set(options "")
    foreach(pair PRODUCT:--product VERSION_LINE:--version-line INFO:--info
            INSTALLER:--installer PARAMETERS:--parameters FILE_VERSION:--file-version
            CODEPAGE:--codepage TIMEZONE:--timezone TITLE:--title NOTICE:--notice)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 key)
        list(GET pair 1 option)
        if(DEFINED arg_${key})
            set(value "${arg_${key}}")
            # Members are named by their stored paths, whose separator is the backslash.
            if(key STREQUAL "INFO" OR key STREQUAL "INSTALLER")
                string(REPLACE "/" "\\" value "${value}")
            endif()
            list(APPEND options "${option}=${value}")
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
    if(arg_INSTALLER_EXIT_CODE)
        list(APPEND options --installer-exit-code)
    endif()

    add_custom_command(OUTPUT "${output}"
        COMMAND drovex::pack create --stub "${DROVEX_STUB}" --output "${output_name}"
                --depfile "${depfile}" -q ${options} -- ${inputs}
        ${forget_gathered}
        DEPENDS drovex::pack "${DROVEX_STUB}" ${icon} ${inputs}
        DEPFILE "${depfile}"
        WORKING_DIRECTORY "${folder}"
        COMMENT "Packing ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
