# Host build: the platform-free modules, their unit tests and the archive builder. With
# DROVEX_SANITIZE (a tree built by clang) all of it runs under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets are built too.
option(DROVEX_SANITIZE "build with AddressSanitizer and UBSan, and the fuzz targets" OFF)
if(DROVEX_SANITIZE)
    set(DROVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${DROVEX_SANITIZER_FLAGS})
    add_link_options(${DROVEX_SANITIZER_FLAGS})
endif()

add_library(drovex_portable STATIC ${DROVEX_PORTABLE_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/archive/block_memory_host.cpp
    ${CMAKE_SOURCE_DIR}/src/archive/memory_source.cpp)
target_include_directories(drovex_portable PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(drovex_portable PRIVATE ${DROVEX_WARNINGS})

add_subdirectory(tools/pack)
include(cmake/stub.cmake)
include(cmake/package.cmake)
if(BUILD_TESTING)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_subdirectory(tests/host)
    if(DROVEX_SANITIZE)
        add_subdirectory(tests/fuzz)
    endif()
endif()
