# Warnings and sanitizers for every target of the project, through one interface
# library that each velta_* target links.

add_library(velta_options INTERFACE)
target_compile_options(velta_options INTERFACE -Wall -Wextra -Wno-unused-parameter)

# Several results depend on exact float arithmetic: never allow fast-math.
target_compile_options(velta_options INTERFACE -fno-fast-math)

if(VELTA_SANITIZE)
    set(_velta_san_flags -fsanitize=${VELTA_SANITIZE} -fno-omit-frame-pointer)
    if(VELTA_SANITIZE MATCHES "undefined")
        list(APPEND _velta_san_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${_velta_san_flags})
    add_link_options(-fsanitize=${VELTA_SANITIZE})
endif()

# Adds a static library for a source folder, linking the project options.
function(velta_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC velta_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# velta_add_folder_library(<name> [LIBS ...]): the static library of the calling
# folder, from every .cpp under it. Nothing is created while the folder has no source.
function(velta_add_folder_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        velta_add_library(${name} SOURCES ${sources} PUBLIC_LIBS ${ARG_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
    endif()
endfunction()
