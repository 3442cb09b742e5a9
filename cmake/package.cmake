# make install / cmake --install: the builder, the stub it packs by default, the manual page,
# the bash completion, and what lets other builds use them: the CMake package drovex
# (drovex::pack, DROVEX_STUB, drovex_add_self_extractor, the CPack module DrovexCPack) and
# drovex.pc for pkg-config. Every path in them is relative to the place the package is found
# at, so the installed tree may be moved as a whole.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(DROVEX_INSTALL_CMAKEDIR lib/cmake/drovex CACHE STRING
    "where the CMake package drovex is installed, relative to the prefix")
set(DROVEX_PACK_PATH ${CMAKE_INSTALL_BINDIR}/drovex-pack)
set(DROVEX_STUB_PATH ${CMAKE_INSTALL_DATADIR}/drovex/Drovex.exe)

install(TARGETS drovex-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DROVEX_INSTALL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/drovex RENAME Drovex.exe)
install(FILES ${CMAKE_SOURCE_DIR}/docs/drovex-pack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion, by the command's name.
install(FILES ${CMAKE_SOURCE_DIR}/tools/pack/cli/drovex-pack.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME drovex-pack)

set(DROVEX_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/drovexConfig.cmake.in
    ${DROVEX_PACKAGE_DIR}/drovexConfig.cmake
    INSTALL_DESTINATION ${DROVEX_INSTALL_CMAKEDIR}
    PATH_VARS DROVEX_PACK_PATH DROVEX_STUB_PATH)
# The package names a program, not a library: any build may use it, whatever its pointer size.
write_basic_package_version_file(${DROVEX_PACKAGE_DIR}/drovexConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${DROVEX_PACKAGE_DIR}/drovexConfig.cmake
              ${DROVEX_PACKAGE_DIR}/drovexConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/DrovexSelfExtractor.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/DrovexCPack.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/DrovexCPackExternal.cmake
        DESTINATION ${DROVEX_INSTALL_CMAKEDIR})

# pkg-config: the variables pack and stub, from the place the .pc file is found at.
file(RELATIVE_PATH DROVEX_PC_PREFIX /prefix/${CMAKE_INSTALL_DATADIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DROVEX_PC_PREFIX "${DROVEX_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/drovex.pc.in ${DROVEX_PACKAGE_DIR}/drovex.pc @ONLY)
install(FILES ${DROVEX_PACKAGE_DIR}/drovex.pc DESTINATION ${CMAKE_INSTALL_DATADIR}/pkgconfig)
