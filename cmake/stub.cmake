# The stub that is installed beside drovex-pack: one built elsewhere (the Makefile's cross
# tree, build/win32), or, without one, a cross build of the stub alone in win32/ below this
# tree, configured and built as part of this build (the stub alone: BUILD_TESTING is off there). DROVEX_INSTALL_STUB names the file.
set(DROVEX_STUB_FILE "" CACHE FILEPATH
    "a built stub to install beside drovex-pack; empty = build one in a cross tree below this one")
if(DROVEX_STUB_FILE)
    set(DROVEX_INSTALL_STUB ${DROVEX_STUB_FILE})
    return()
endif()

include(ExternalProject)
set(DROVEX_STUB_TREE ${CMAKE_BINARY_DIR}/win32)
set(DROVEX_INSTALL_STUB ${DROVEX_STUB_TREE}/Drovex.exe)
# The flags that a distribution's build exports for its own compiler (hardening, linker
# options) are not the cross compiler's: its tree is configured without them. The stub's
# own flags are fixed in cmake/win32.cmake.
ExternalProject_Add(drovex_stub
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${DROVEX_STUB_TREE}
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS
        --unset=LDFLAGS --unset=RCFLAGS ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${DROVEX_INSTALL_STUB})
