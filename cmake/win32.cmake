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
set(DROVEX_STUB_FLAGS -Oz -mpreferred-stack-boundary=2 -fno-tree-ch -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -fno-ident
    -fno-tree-loop-distribute-patterns -fno-stack-check -ffunction-sections)
add_executable(drovex_unstamped WIN32
    ${DROVEX_PORTABLE_SOURCES}
    ${DROVEX_WINDOWS_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/run/stub_entry.cpp
    ${CMAKE_SOURCE_DIR}/src/run/runtime.cpp
    ${DROVEX_RESOURCE_SCRIPT})
set_target_properties(drovex_unstamped PROPERTIES OUTPUT_NAME Drovex-unstamped)
target_compile_options(drovex_unstamped PRIVATE ${DROVEX_WARNINGS} ${DROVEX_STUB_FLAGS})
target_link_options(drovex_unstamped PRIVATE -nostdlib -nostartfiles -s -Wl,-e,_StubEntry
    -Wl,--subsystem,windows -Wl,--no-insert-timestamp -Wl,--build-id=none -Wl,--gc-sections)
# lz32 comes first, so that the LZ expansion calls are taken from the LZ library itself
# (kernel32 exports them too).
target_link_libraries(drovex_unstamped PRIVATE lz32 kernel32 user32 gdi32 shell32 gcc)
# CMake would add its default Windows libraries; the stub names its own.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# String 1 is stamped with the file's own size and read back; a mismatch fails the build.
set(DROVEX_STUB ${CMAKE_BINARY_DIR}/Drovex.exe)
add_custom_command(OUTPUT ${DROVEX_STUB}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/stamp-size $<TARGET_FILE:drovex_unstamped> ${DROVEX_STUB}
    DEPENDS drovex_unstamped ${CMAKE_SOURCE_DIR}/scripts/stamp-size)
add_custom_target(stub ALL DEPENDS ${DROVEX_STUB})

add_subdirectory(tests/win32)
add_subdirectory(tests/e2e)
add_subdirectory(tests/gui)
