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

# A library that the engine or a host loads: every reference resolved when it is linked.
# Sanitizer builds leave open the references to the sanitizer's run time, which the host
# program brings.
function(korvo_link_closed target)
    if(NOT ENABLE_SANITIZERS AND NOT KORVO_TSAN)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# A model library: the MODULE <name> that the engine loads from the library folder, named
# exactly as the deliverable (no "lib" prefix), with hidden symbols except getSimObject and
# no undefined references.
#
#   korvo_add_model_library(<name>
#       FACTORY <source>          the source that defines getSimObject
#       [OBJECTS <target>]        the static library of the model classes
#       [INCLUDE_DIRS <dir>...]   more public include folders of the model classes
#       [LIBS <library>...]       what the model classes (or the factory alone) link
#       [OUTPUT_DIR <dir>]        default: the build's library folder
#       [FAMILY <folder> <source>...]...)
#
# Each FAMILY names a folder of the library and its sources; they make up OBJECTS, which
# the plug-in links and which tests link directly to drive objects without dlopen, with the
# library's folder on its public include path. The factory is an object library of its
# own, <name>_factory, which tests that call getSimObject directly link as well.
function(korvo_add_model_library name)
    # Keywords first, then the families: everything from the first FAMILY on.
    list(FIND ARGN FAMILY first_family)
    if(first_family EQUAL -1)
        set(keyword_args ${ARGN})
        set(family_args "")
    else()
        list(SUBLIST ARGN 0 ${first_family} keyword_args)
        list(SUBLIST ARGN ${first_family} -1 family_args)
    endif()
    cmake_parse_arguments(ARG "" "FACTORY;OBJECTS;OUTPUT_DIR" "INCLUDE_DIRS;LIBS" ${keyword_args})
    if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_FACTORY)
        message(FATAL_ERROR "korvo_add_model_library(${name}): needs FACTORY <source>, got "
            "\"${ARG_UNPARSED_ARGUMENTS}\" besides the keywords")
    endif()

    set(sources "")
    set(family "")
    foreach(arg IN LISTS family_args ITEMS FAMILY)
        if(arg STREQUAL "FAMILY")
            if(DEFINED family_size AND family_size EQUAL 0)
                message(FATAL_ERROR
                    "korvo_add_model_library(${name}): family \"${family}\" lists no sources")
            endif()
            set(family "")
            set(family_size 0)
        elseif(family STREQUAL "")
            set(family ${arg})
        else()
            list(APPEND sources ${family}/${arg})
            math(EXPR family_size "${family_size} + 1")
        endif()
    endforeach()

    set(factory_libs korvo_sdk ${ARG_LIBS})
    if(sources)
        if(NOT ARG_OBJECTS)
            message(FATAL_ERROR "korvo_add_model_library(${name}): families need OBJECTS <target>")
        endif()
        add_library(${ARG_OBJECTS} STATIC ${sources})
        target_include_directories(${ARG_OBJECTS} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
            ${ARG_INCLUDE_DIRS})
        target_link_libraries(${ARG_OBJECTS} PUBLIC korvo_sdk ${ARG_LIBS} PRIVATE korvo_flags)
        set(factory_libs ${ARG_OBJECTS})
    elseif(ARG_OBJECTS OR ARG_INCLUDE_DIRS)
        message(FATAL_ERROR "korvo_add_model_library(${name}): OBJECTS and INCLUDE_DIRS need "
            "FAMILY lists")
    endif()

    add_library(${name}_factory OBJECT ${ARG_FACTORY})
    target_link_libraries(${name}_factory PUBLIC ${factory_libs} PRIVATE korvo_flags)

    if(NOT ARG_OUTPUT_DIR)
        set(ARG_OUTPUT_DIR ${KORVO_PLUGIN_DIR})
    endif()
    add_library(${name} MODULE $<TARGET_OBJECTS:${name}_factory>)
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    target_link_libraries(${name} PRIVATE ${factory_libs} korvo_flags)
    korvo_link_closed(${name})
endfunction()

# A GoogleTest executable registered with CTest. Tests run in their own scratch folder
# under the build tree so that parallel runs never share files.
#
#   korvo_add_test(<name> SOURCES <source>... [LIBS <library>...] [DEPENDS <target>...]
#       LABELS unit|view|examples [VIEW] [SERIAL] [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...]
#       [TSAN <GoogleTest filter>])
#
# LABELS: "unit" for tests without the view, "view" for those that open it, "examples" for
# the run of every example model. VIEW: the test opens the 3-D view (exit status 77:
# skipped without a display). TSAN: the test runs threads and is also run under
# ThreadSanitizer (label "tsan"), there with the filter given ("*": all of it); a
# ThreadSanitizer build builds and registers only these, all of them through the target
# korvo_tsan_tests.
function(korvo_add_test name)
    cmake_parse_arguments(ARG "SERIAL;VIEW" "TIMEOUT;TSAN" "SOURCES;LIBS;LABELS;DEPENDS;ENVIRONMENT"
        ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "korvo_add_test(${name}): needs LABELS unit, view or examples")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE korvo_flags korvo_testsupport GTest::gtest_main ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(DEFINED ARG_TSAN)
        add_dependencies(korvo_tsan_tests ${name})
    endif()
    if((ARG_VIEW AND NOT KORVO_VIEW_TESTS) OR (KORVO_TSAN AND NOT DEFINED ARG_TSAN))
        # A view test without the view tests (the sanitizer builds run none of them), or a
        # test without TSAN in a ThreadSanitizer build, is built only when asked for by name
        # and is not registered with CTest.
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    set(workdir ${CMAKE_BINARY_DIR}/testrun/${name})
    file(MAKE_DIRECTORY ${workdir})
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${workdir})
    set_property(TEST ${name} PROPERTY ENVIRONMENT
        "KORVO_BIN_DIR=${KORVO_BIN_DIR}" "KORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${ARG_ENVIRONMENT})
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
    set_property(TEST ${name} PROPERTY LABELS ${ARG_LABELS})
    if(DEFINED ARG_TSAN)
        set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
        if(KORVO_TSAN)
            set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${ARG_TSAN}")
        endif()
    endif()
endfunction()
