# include(DrovexCPack) before include(CPack) makes cpack (CPack's External generator, CMake
# 3.13 or later; 3.19 for the package to be copied into the build folder) pack the project's
# install tree into one self-extracting file, CPACK_PACKAGE_FILE_NAME.exe (by default
# NAME-VERSION-win32.exe), with the stub of
# the drovex package. From CPack's own variables:
#   CPACK_PACKAGE_NAME       the product line of the main dialog
#   CPACK_PACKAGE_VERSION    the version line ("Version" and it) and, when it is one to four
#                            numbers, the file's version information
#   CPACK_PACKAGE_ICON       the file's icon, an .ico file
# and its own:
#   CPACK_DROVEX_INSTALLER   the member (a path in the install tree, such as bin/setup.exe)
#                            that an install run starts
#   CPACK_DROVEX_PARAMETERS  that installer's command-line parameters
#   CPACK_DROVEX_INFO        the member shown as the information text
#   CPACK_DROVEX_CODEPAGE    the ANSI code page of the Windows that extracts it (1252)
#   CPACK_DROVEX_VERSION_LINE  a version line of its own in place of the one above
#   CPACK_DROVEX_COMPRESS    store the members LZ-compressed where that is smaller
#   CPACK_DROVEX_TITLE       the caption of the main dialog and the final messages
#   CPACK_DROVEX_NOTICE      the main dialog's notice line and the file's LegalCopyright
#   CPACK_DROVEX_INSTALLER_EXIT_CODE  an install run ends with the installer's exit code
if(NOT TARGET drovex::pack)
    find_package(drovex CONFIG REQUIRED)
endif()
if(NOT DEFINED CPACK_GENERATOR)
    set(CPACK_GENERATOR External)
endif()
# The file runs on Windows, so its name says so: NAME-VERSION-win32.exe.
if(NOT DEFINED CPACK_SYSTEM_NAME)
    set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_REQUESTED_VERSIONS "1.0")
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/DrovexCPackExternal.cmake")
get_target_property(CPACK_DROVEX_PACK drovex::pack IMPORTED_LOCATION)
set(CPACK_DROVEX_STUB "${DROVEX_STUB}")
