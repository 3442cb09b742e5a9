# Cross build: the stub Drovex.exe, and the Windows-side test programs that ctest runs
# under Wine.
enable_language(RC)

set(DROVEX_WINDOWS_SOURCES
    ${CMAKE_SOURCE_DIR}/src/archive/archive_seek.cpp
    ${CMAKE_SOURCE_DIR}/src/archive/block_memory_win32.cpp
    ${CMAKE_SOURCE_DIR}/src/archive/catalogue_loader.cpp
    ${CMAKE_SOURCE_DIR}/src/archive/member_time.cpp
    ${CMAKE_SOURCE_DIR}/src/extract/paths.cpp
    ${CMAKE_SOURCE_DIR}/src/extract/entry_writer.cpp
    ${CMAKE_SOURCE_DIR}/src/extract/extraction_run.cpp
    ${CMAKE_SOURCE_DIR}/src/extract/paths.cpp
    ${CMAKE_SOURCE_DIR}/src/install/installer_launch.cpp
    ${CMAKE_SOURCE_DIR}/src/run/error_record.cpp
    ${CMAKE_SOURCE_DIR}/src/run/interface_calls.cpp
    ${CMAKE_SOURCE_DIR}/src/run/options.cpp
    ${CMAKE_SOURCE_DIR}/src/run/outcome_report.cpp
    ${CMAKE_SOURCE_DIR}/src/run/process_state.cpp
    ${CMAKE_SOURCE_DIR}/src/run/stub_main.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/center_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/folder_browser.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/main_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/password_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/progress_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/replace_dialog.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/stub_string.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/view_texts.cpp
)

# The icon file is drawn from a committed text source.
set(DROVEX_ICON ${CMAKE_BINARY_DIR}/drovex.ico)
add_custom_command(OUTPUT ${DROVEX_ICON}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/make-icon
            ${CMAKE_SOURCE_DIR}/src/resources/icon.txt ${DROVEX_ICON}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-icon ${CMAKE_SOURCE_DIR}/src/resources/icon.txt)
set(DROVEX_RESOURCE_SCRIPT ${CMAKE_SOURCE_DIR}/src/resources/stub.rc)
set_source_files_properties(${DROVEX_RESOURCE_SCRIPT} PROPERTIES
    OBJECT_DEPENDS "${DROVEX_ICON};${CMAKE_SOURCE_DIR}/src/resources/resource_ids.h")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_BINARY_DIR} -I${CMAKE_SOURCE_DIR}/src/resources")

# The stub: freestanding, no C runtime, no exceptions, no unwind tables, no time stamp.
# clang and lld build it in one step with link-time optimisation, which gives the smallest
# file; the test programs above keep the mingw-w64 compiler. The PE header keeps what the
# GNU linker wrote before: subsystem and OS version 4.0, a 2 MiB stack, no terminal-server
# flag, relocations and ASLR. No jump tables: a table of code addresses needs a relocation per
# entry. The read-only data joins the code section, which is read-only as well: the two share
# their padding to the file alignment.
find_program(DROVEX_CLANG clang++)
find_program(DROVEX_LLVM_NM llvm-nm)
find_program(DROVEX_LLVM_DLLTOOL llvm-dlltool)
if(NOT DROVEX_CLANG OR NOT DROVEX_LLVM_NM OR NOT DROVEX_LLVM_DLLTOOL)
    message(FATAL_ERROR "the stub needs clang++, llvm-nm and llvm-dlltool (scripts/setup installs them)")
endif()
# The stack probe for frames above 4 KiB comes from the cross compiler's libgcc.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE DROVEX_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

# The window, graphics and shell libraries are bound at run time (src/run/interface_calls.h):
# the stub imports from these two alone, so a call that bypasses the binding fails to link.
set(DROVEX_STUB_DLLS lz32 kernel32)
set(DROVEX_IMPORT_DIR ${CMAKE_BINARY_DIR}/import-libs)
set(DROVEX_IMPORT_LIBS "")
foreach(dll ${DROVEX_STUB_DLLS})
    set(library ${DROVEX_IMPORT_DIR}/lib${dll}.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${DROVEX_IMPORT_DIR}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/make-import-lib ${DROVEX_LLVM_NM}
                ${DROVEX_LLVM_DLLTOOL} ${CMAKE_FIND_ROOT_PATH}/lib/lib${dll}.a ${dll}.dll ${library}
        DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-import-lib)
    list(APPEND DROVEX_IMPORT_LIBS ${library})
endforeach()

add_library(drovex_stub_resources OBJECT ${DROVEX_RESOURCE_SCRIPT})

set(DROVEX_STUB_SOURCES ${DROVEX_PORTABLE_SOURCES} ${DROVEX_WINDOWS_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/run/stub_entry.cpp)
list(REMOVE_DUPLICATES DROVEX_STUB_SOURCES)
file(GLOB_RECURSE DROVEX_STUB_HEADERS ${CMAKE_SOURCE_DIR}/src/*.h)
set(DROVEX_STUB_FLAGS --target=i686-w64-mingw32 -std=c++17 -Oz -mstack-alignment=4
    -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-threadsafe-statics -fno-stack-protector -fno-stack-check -fno-ident -ffunction-sections
    -fno-jump-tables -include ${CMAKE_SOURCE_DIR}/src/run/direct_calls.h)
set(DROVEX_STUB_LINK_FLAGS -fuse-ld=lld -nostdlib -nostartfiles -s -Wl,-e,_StubEntry
    -Wl,--subsystem,windows:4.0 -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--stack,0x200000 -Wl,-Xlink=-tsaware:no -Wl,--no-insert-timestamp -Wl,--gc-sections
    -Wl,-Xlink=-merge:.rdata=.text)
# The routines that the compiler calls on its own (memset, memcpy, 64-bit division) are
# compiled apart, without link-time optimisation, which would keep every one of them in case
# its code generator calls it: as an ordinary object, the linker drops those not called.
set(DROVEX_RUNTIME_SOURCE ${CMAKE_SOURCE_DIR}/src/run/runtime.cpp)
set(DROVEX_RUNTIME_OBJECT ${CMAKE_BINARY_DIR}/stub-runtime.o)
add_custom_command(OUTPUT ${DROVEX_RUNTIME_OBJECT}
    COMMAND ${DROVEX_CLANG} ${DROVEX_WARNINGS} ${DROVEX_STUB_FLAGS} -c ${DROVEX_RUNTIME_SOURCE}
            -o ${DROVEX_RUNTIME_OBJECT}
    DEPENDS ${DROVEX_RUNTIME_SOURCE} ${CMAKE_SOURCE_DIR}/src/run/direct_calls.h
    COMMAND_EXPAND_LISTS VERBATIM)
# lz32 comes first, so that the LZ expansion calls are taken from the LZ library itself
# (kernel32 exports them too).
# The linker's map (Drovex.map: every input section with its address and size, the
# functions after link-time optimisation among them) accounts for the stub's bytes.
set(DROVEX_LINKED ${CMAKE_BINARY_DIR}/Drovex-linked.exe)
set(DROVEX_MAP ${CMAKE_BINARY_DIR}/Drovex.map)
add_custom_command(OUTPUT ${DROVEX_LINKED}
    BYPRODUCTS ${DROVEX_MAP}
    COMMAND ${DROVEX_CLANG} ${DROVEX_WARNINGS} ${DROVEX_STUB_FLAGS} -flto -I${CMAKE_SOURCE_DIR}/src
            ${DROVEX_STUB_SOURCES} ${DROVEX_RUNTIME_OBJECT} $<TARGET_OBJECTS:drovex_stub_resources>
            ${DROVEX_STUB_LINK_FLAGS} -Wl,-Xlink=-lldmap:${DROVEX_MAP} -L${DROVEX_IMPORT_DIR} -llz32 -lkernel32 ${DROVEX_LIBGCC} -o ${DROVEX_LINKED}
    DEPENDS ${DROVEX_STUB_SOURCES} ${DROVEX_STUB_HEADERS} ${DROVEX_IMPORT_LIBS} ${DROVEX_RUNTIME_OBJECT}
            drovex_stub_resources $<TARGET_OBJECTS:drovex_stub_resources>
    COMMAND_EXPAND_LISTS VERBATIM)
# The import lookup tables repeat the address tables, which the loader binds from alone:
# they are cut out of the code section.
set(DROVEX_UNLOOKED ${CMAKE_BINARY_DIR}/Drovex-bound-by-address.exe)
add_custom_command(OUTPUT ${DROVEX_UNLOOKED}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/drop-lookup-tables ${DROVEX_LINKED} ${DROVEX_UNLOOKED}
    DEPENDS ${DROVEX_LINKED} ${CMAKE_SOURCE_DIR}/scripts/drop-lookup-tables)
# The linker's DOS program makes the headers overflow one 512-byte unit of the file; a
# shorter one lets them fit.
set(DROVEX_UNSTAMPED ${CMAKE_BINARY_DIR}/Drovex-unstamped.exe)
add_custom_command(OUTPUT ${DROVEX_UNSTAMPED}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/compact-headers ${DROVEX_UNLOOKED} ${DROVEX_UNSTAMPED}
    DEPENDS ${DROVEX_UNLOOKED} ${CMAKE_SOURCE_DIR}/scripts/compact-headers)
# CMake would add its default Windows libraries to the test programs; they name their own.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# String 1 is stamped with the file's own size and read back; a mismatch fails the build.
set(DROVEX_STUB ${CMAKE_BINARY_DIR}/Drovex.exe)
add_custom_command(OUTPUT ${DROVEX_STUB}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/stamp-size ${DROVEX_UNSTAMPED} ${DROVEX_STUB}
    DEPENDS ${DROVEX_UNSTAMPED} ${CMAKE_SOURCE_DIR}/scripts/stamp-size)
add_custom_target(stub ALL DEPENDS ${DROVEX_STUB})

if(BUILD_TESTING)
    add_subdirectory(tests/win32)
    add_subdirectory(tests/e2e)
    add_subdirectory(tests/gui)
    add_subdirectory(tests/packaging)
endif()
