# Helpers shared by every folder's CMakeLists.txt.

set(SKYROW_WARNINGS -Wall -Wextra)

# Every target, test and third-party-facing code alike, under the sanitizers;
# with clang also instrumented for libFuzzer's coverage, so that one build
# serves the sanitizer run and the fuzz targets. Undefined behaviour stops
# the program like a memory error does.
if(SKYROW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The engine's locks carry annotations (dbengine/base/QLMThreadSafety.h):
    # a breach of them fails the build even where other warnings do not.
    add_compile_options(-fsanitize=fuzzer-no-link -Wthread-safety -Werror=thread-safety)
  endif()
endif()
if(SKYROW_WERROR)
  list(APPEND SKYROW_WARNINGS -Werror)
  # GCC 12 at -O3 takes the standard library's string joins for overlapping
  # copies (-Wrestrict) where none can overlap: a Release build stops on
  # them. The warning stays, not as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND SKYROW_WARNINGS -Wno-error=restrict)
  endif()
endif()

# Full builds compile each target's sources in batches of a few files (a
# unity build): the headers every file includes are parsed, and the inline
# and template code they bring compiled, once a batch instead of once a file,
# which about halves the build's CPU. The files of a batch share one
# translation unit, so their file-local names (anonymous namespaces, static
# functions, file-scope aliases) meet: a file whose local names clash with
# another's is listed in its folder's CMakeLists.txt with
# skyrow_compile_alone() and compiled on its own. Which files share a batch
# must not matter: scripts/check-batches compiles every target's batched
# sources as one batch and finds any two that clash.
option(SKYROW_UNITY_BUILD "Compile each target's sources in batches" ON)
set(SKYROW_UNITY_BATCH_SIZE 8 CACHE STRING
    "Sources in a batch of the unity build; 0 puts all of a target's in one")
set(CMAKE_UNITY_BUILD ${SKYROW_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${SKYROW_UNITY_BATCH_SIZE})

# GCC bounds how far inlining may grow a translation unit (inline-unit-growth,
# 40 %), but gives a small unit the room of a large one: a file alone is
# small, a batch of eight is not. In a batch the bound was reached before hot
# loops had the standard library's small functions inlined (the 64-100-table
# FROM lists ran 2.8 % more instructions than built file by file): a batch
# gets the room.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:--param=inline-unit-growth=200>)
endif()

# skyrow_compile_alone(<files...>)
# Keeps the given sources of the calling folder out of the batches.
function(skyrow_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Third-party recorded data lives beside the repository (../shared/testdata, also
# from a worktree one level deeper); tests skip when it is absent.
set(SKYROW_TESTDATA_DIR "")
foreach(candidate "$ENV{SKYROW_TESTDATA}" "${PROJECT_SOURCE_DIR}/../shared/testdata"
                  "${PROJECT_SOURCE_DIR}/../../shared/testdata")
  if(candidate AND IS_DIRECTORY "${candidate}")
    get_filename_component(SKYROW_TESTDATA_DIR "${candidate}" ABSOLUTE)
    break()
  endif()
endforeach()
if(NOT SKYROW_TESTDATA_DIR)
  get_filename_component(SKYROW_TESTDATA_DIR "${PROJECT_SOURCE_DIR}/../shared/testdata" ABSOLUTE)
endif()

# skyrow_library(<target> [DEPS <targets...>] [SOURCES <extra files...>])
# A static library of every .cpp in the calling folder (subfolders excluded).
function(skyrow_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${SKYROW_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# skyrow_test(<target> [NO_SHORTCUTS_RUN] [DEPS <targets...>] [SOURCES <extra files...>]
#             [ENVIRONMENT <VAR=value...>] [SETUP_FILTER <gtest filter>])
# One GoogleTest executable of every .cpp in the calling folder; each test case
# becomes its own CTest test so that ctest -j runs them in parallel. Every test
# runs with the invariant checks on (SKYROW_CHECKS=1). NO_SHORTCUTS_RUN runs
# every test a second time with the engine's speed shortcuts off
# (SKYROW_SHORTCUTS=off), as <test>.NoShortcuts: both runs must pass alike.
# SETUP_FILTER names the tests that set up what the others need (a CTest
# fixture): ctest runs them first, and with any of the others.
function(skyrow_test target)
  cmake_parse_arguments(ARG "NO_SHORTCUTS_RUN" "SETUP_FILTER" "DEPS;SOURCES;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # A test's own code (fixtures, expectations, the gtest macros' expansions)
  # is most of what the build compiles and little of what the tests run: it is
  # optimised as a debugger wants it, which takes about a third less time to
  # compile than -O2. The code under test keeps its build type's optimisation.
  target_compile_options(${target} PRIVATE ${SKYROW_WARNINGS} $<$<NOT:$<CONFIG:Debug>>:-Og>)
  target_compile_definitions(${target} PRIVATE
      SKYROW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      SKYROW_TESTDATA_DIR="${SKYROW_TESTDATA_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # GCC spares a source's own classes the warning about a class built on a
  # type of an anonymous namespace (a test built on a file-local fixture),
  # since only a header can bring such a class into two files. In a batch no
  # test source is the file GCC compiles, so each would count as a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
        $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
  endif()
  # The discovered tests' properties arrive as one flat list, so a second
  # variable in ENVIRONMENT would be taken for a property name and lost: each
  # variable goes in through a property of its own.
  list(LENGTH ARG_ENVIRONMENT variables)
  if(variables GREATER 1)
    message(FATAL_ERROR "skyrow_test(${target}): one ENVIRONMENT variable at most")
  endif()
  set(properties TIMEOUT 300 ENVIRONMENT_MODIFICATION "SKYROW_CHECKS=set:1")
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_SETUP_FILTER)
    if(ARG_NO_SHORTCUTS_RUN)
      message(FATAL_ERROR "skyrow_test(${target}): SETUP_FILTER and NO_SHORTCUTS_RUN do not go together")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "${ARG_SETUP_FILTER}"
        PROPERTIES ${properties} FIXTURES_SETUP ${target})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "-${ARG_SETUP_FILTER}"
        PROPERTIES ${properties} FIXTURES_REQUIRED ${target})
  else()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
  endif()
  if(ARG_NO_SHORTCUTS_RUN)
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_SUFFIX .NoShortcuts
        PROPERTIES TIMEOUT 300 ENVIRONMENT "SKYROW_CHECKS=1"
                   ENVIRONMENT_MODIFICATION "SKYROW_SHORTCUTS=set:off")
  endif()
endfunction()
