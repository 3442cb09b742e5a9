# Host build: the platform-free modules, their unit tests and the archive builder.
add_library(drovex_portable STATIC ${DROVEX_PORTABLE_SOURCES}
    ${CMAKE_SOURCE_DIR}/src/archive/block_memory_host.cpp)
target_include_directories(drovex_portable PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(drovex_portable PRIVATE ${DROVEX_WARNINGS})

add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_subdirectory(tools/pack)
add_subdirectory(tests/host)
