# Flags every target of the tree compiles with.
add_library(korvo_flags INTERFACE)
target_compile_options(korvo_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat -Wformat-security
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(KORVO_WERROR)
    target_compile_options(korvo_flags INTERFACE -Werror)
endif()
if(ENABLE_SANITIZERS)
    # g++ 12 reports uninitialised uses it cannot rule out in instrumented code (inside
    # std::regex and std::function among others); the release build keeps that warning.
    target_compile_options(korvo_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
    target_link_options(korvo_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KORVO_TSAN)
    target_compile_options(korvo_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(korvo_flags INTERFACE -fsanitize=thread)
endif()

# A model library: a MODULE named exactly as the deliverable (no "lib" prefix) in the
# library folder, hidden symbols except getSimObject, no undefined references.
function(korvo_add_model_library name)
    cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    if(NOT ARG_OUTPUT_DIR)
        set(ARG_OUTPUT_DIR ${KORVO_PLUGIN_DIR})
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    target_link_libraries(${name} PRIVATE korvo_sdk korvo_flags ${ARG_LIBS})
    if(NOT ENABLE_SANITIZERS AND NOT KORVO_TSAN)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# A GoogleTest executable registered with CTest. Tests run in their own scratch folder
# under the build tree so that parallel runs never share files.
function(korvo_add_test name)
    cmake_parse_arguments(ARG "SERIAL;VIEW" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE korvo_flags korvo_testsupport GTest::gtest_main ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
    if(ARG_VIEW AND NOT KORVO_VIEW_TESTS)
        # Without the view tests (the sanitizer builds run none of them) the executable is
        # built only when asked for by name and is not registered with CTest.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        if(ARG_DEPENDS)
            add_dependencies(${name} ${ARG_DEPENDS})
        endif()
        return()
    endif()
    set(workdir ${CMAKE_BINARY_DIR}/testrun/${name})
    file(MAKE_DIRECTORY ${workdir})
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${workdir})
    set_property(TEST ${name} PROPERTY ENVIRONMENT
        "KORVO_BIN_DIR=${KORVO_BIN_DIR}" "KORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(ARG_TIMEOUT)
        set_property(TEST ${name} PROPERTY TIMEOUT ${ARG_TIMEOUT})
    else()
        set_property(TEST ${name} PROPERTY TIMEOUT 300)
    endif()
    if(ARG_SERIAL)
        set_property(TEST ${name} PROPERTY RUN_SERIAL TRUE)
    endif()
    if(ARG_VIEW)
        # Windows of tests running at once on one display overlap, and a screenshot then
        # reads another test's pixels: tests with a window take the display in turn.
        set_property(TEST ${name} PROPERTY SKIP_RETURN_CODE 77)
        set_property(TEST ${name} PROPERTY RESOURCE_LOCK x_display)
    endif()
    if(ARG_LABELS)
        set_property(TEST ${name} PROPERTY LABELS ${ARG_LABELS})
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
endfunction()
