# ThreadSanitizer build: only the tests labelled tsan are registered.
option(ENGINE_TSAN "Build with ThreadSanitizer (only tests labelled tsan)" OFF)
if(ENGINE_TSAN)
  if(ENGINE_SANITIZE)
    message(FATAL_ERROR "ENGINE_TSAN and ENGINE_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Sanitizer trees compile unoptimised with line tables: optimising was half
# of every sanitized unit's compile time (the tests run about a sixth slower
# for it), the sanitizers check unoptimised code as fully, and reports still
# name file and line. Release and bench trees keep their optimisation.
if(ENGINE_SANITIZE OR ENGINE_TSAN)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
    set(CMAKE_${lang}_FLAGS_DEBUG "-O0 -g1")
  endforeach()
  # A sanitized unit allocates about 1 GiB of compiler memory; collecting it
  # from 128 MiB on took a tenth of the unit's time. Collect from 1 GiB on.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
  endif()
endif()

# The sanitizer trees link with lld: their test programs are large (tens of
# MB of instrumented code and line tables), and lld links each in well under
# half the time of the default linker.
if((ENGINE_SANITIZE OR ENGINE_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(ENGINE_LLD ld.lld)
  if(ENGINE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Unity builds: a folder's files compile in batches, so the templates they
# share are instantiated and compiled once per batch instead of once per file.
# Turn off (-DENGINE_UNITY=OFF) to check that each file compiles on its own.
option(ENGINE_UNITY "Compile each target's sources in unity batches" ON)
set(ENGINE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
# Test files share more (GoogleTest's and the standard library's templates,
# emitted again by every unoptimised unit), so they batch twice as many.
set(ENGINE_TEST_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of a test executable")

# GCC takes a source file included by a batch for a header and warns of its
# anonymous-namespace types in classes; each file is included only once.
if(ENGINE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

function(engine_unity target batch)
  if(ENGINE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# Precompiled headers: the heavy standard headers for the engine libraries,
# and those plus GoogleTest for the test executables. Each set is built once
# by a small object library and reused by every target of the same flags.
# ccache needs the sloppiness the Makefile exports and -fpch-preprocess.
option(ENGINE_PCH "Use precompiled headers" ON)
set(ENGINE_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <map> <memory> <mutex> <new> <set> <string> <type_traits> <utility> <vector>)
set(ENGINE_TEST_PCH_HEADERS ${ENGINE_PCH_HEADERS}
  <chrono> <filesystem> <fstream> <limits> <random> <thread> <gtest/gtest.h> <gmock/gmock.h>)
if(ENGINE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()

# The target that builds a header set; its source file is empty.
function(engine_pch_target name)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT ${source})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

function(engine_use_pch target pch)
  if(ENGINE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

if(ENGINE_PCH)
  engine_pch_target(engine_pch ${ENGINE_PCH_HEADERS})
endif()

# The engine headers most files reach (text, class descriptions, the
# containers and their described instances): parsing them was a third of a
# file's compile time. In the clang trees, targets built on the containers
# use a second header set, the standard one plus these; the layers below keep
# the standard one.
# Every other engine header is still included by each file that uses it, so
# a file-by-file build still catches one left out.
set(ENGINE_BASE_PCH_LIBRARY containers)
set(ENGINE_BASE_PCH_HEADERS
  <GameEngine/core/String.h> <GameEngine/core/Service.h> <GameEngine/core/CallbackList.h>
  <GameEngine/core/WeakPtr.h> <GameEngine/core/Vector.h> <GameEngine/core/Quaternion.h>
  <GameEngine/core/Transform.h> <GameEngine/core/BlockPool.h> <GameEngine/core/Job.h>
  <GameEngine/core/AsyncCallQueue.h> <GameEngine/meta/MetaClassDescription.h>
  <GameEngine/meta/MetaOperations.h> <GameEngine/meta/MetaStream.h>
  <GameEngine/containers/Map.h> <GameEngine/containers/Set.h> <GameEngine/containers/DCArray.h>
  <GameEngine/containers/IntrusiveSet.h>)

# Whether any of ARGN is lib or depends on it through engine targets.
function(engine_reaches out lib)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep STREQUAL lib)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT dep IN_LIST seen)
      list(APPEND seen ${dep})
      get_property(deps GLOBAL PROPERTY ENGINE_LAYER_DEPS_${dep})
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Sets out to the header set for a target of the given dependencies: base
# (the standard headers and GoogleTest when base is the test set) or, when
# the dependencies reach the containers, base plus the engine headers above.
function(engine_pch_for out base)
  set(${out} ${base} PARENT_SCOPE)
  # Only the clang trees (the sanitizer ones CI builds): the GCC trees ship
  # and are measured as they were.
  if(NOT ENGINE_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  engine_reaches(reaches ${ENGINE_BASE_PCH_LIBRARY} ${ARGN})
  if(NOT reaches)
    return()
  endif()
  if(NOT TARGET ${base}_base)
    get_target_property(headers ${base} PRECOMPILE_HEADERS)
    get_target_property(libraries ${base} LINK_LIBRARIES)
    engine_pch_target(${base}_base ${headers} ${ENGINE_BASE_PCH_HEADERS})
    if(libraries)
      target_link_libraries(${base}_base PRIVATE ${libraries})
    endif()
    target_link_libraries(${base}_base PRIVATE ${ENGINE_BASE_PCH_LIBRARY})
  endif()
  set(${out} ${base}_base PARENT_SCOPE)
endfunction()

# Every engine target's folder and dependencies, for the layer check
# (tools/layercheck), which reads them from the map engine_write_layer_map
# writes. PATH names what the target owns when it is not the current folder:
# an executable's main file in a library's folder.
function(engine_record_layer name)
  cmake_parse_arguments(ARG "" "PATH" "" ${ARGN})
  if(NOT ARG_PATH)
    set(ARG_PATH ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${ARG_PATH})
  set_property(GLOBAL APPEND PROPERTY ENGINE_LAYER_TARGETS ${name})
  set_property(GLOBAL PROPERTY ENGINE_LAYER_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY ENGINE_LAYER_DEPS_${name} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# A target's headers as others include them: each header of its folder (not
# of folders below, which are targets of their own) is linked into
# <build>/include/<target>/<the folder's path under ROOT>/, and that tree is
# the only include folder the target gives. A file finds the headers of its
# own target and of those it depends on; any other header is not found.
# The tree is made anew at each configure, so a header removed goes too.
function(engine_export_headers name scope root)
  set(tree ${CMAKE_BINARY_DIR}/include/${name})
  file(RELATIVE_PATH folder ${root} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/${folder})
  foreach(header ${headers})
    get_filename_component(file ${header} NAME)
    file(CREATE_LINK ${header} ${tree}/${folder}/${file} SYMBOLIC)
  endforeach()
  target_include_directories(${name} ${scope} ${tree})
endfunction()

# One line per engine target: name, folder, then the engine targets it
# depends on (libraries from outside the engine left out).
function(engine_write_layer_map path)
  get_property(targets GLOBAL PROPERTY ENGINE_LAYER_TARGETS)
  set(text "")
  foreach(name ${targets})
    get_property(folder GLOBAL PROPERTY ENGINE_LAYER_FOLDER_${name})
    get_property(deps GLOBAL PROPERTY ENGINE_LAYER_DEPS_${name})
    set(line "${name} ${folder}")
    foreach(dep ${deps})
      if(dep IN_LIST targets)
        string(APPEND line " ${dep}")
      endif()
    endforeach()
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

# One static library per subsystem; sources are the .cpp files of its folder.
# Nothing in a library registers itself: what the engine uses is reached by
# explicit calls, so the linker may drop any object nobody calls.
# EXCLUDE names files of the folder that are not part of the library (an
# executable's main file).
function(engine_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  engine_record_layer(${name} ${ARG_DEPS})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    add_library(${name} INTERFACE)
    engine_export_headers(${name} INTERFACE ${CMAKE_SOURCE_DIR}/Engine)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  engine_export_headers(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Engine)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  engine_unity(${name} ${ENGINE_UNITY_BATCH})
  engine_pch_for(pch engine_pch ${ARG_DEPS})
  engine_use_pch(${name} ${pch})
endfunction()

# Registers a test executable's tests with CTest after each link, one entry
# per GoogleTest suite (cmake/DiscoverSuites.cmake): a process start under the
# sanitizers costs as much as many small tests, so a suite's tests share one.
set(ENGINE_DISCOVER_SUITES ${CMAKE_CURRENT_LIST_DIR}/DiscoverSuites.cmake)
function(engine_discover_suites target)
  cmake_parse_arguments(ARG "" "FILTER;LABELS" "" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            "-D FILTER=${ARG_FILTER}" "-D LABELS=${ARG_LABELS}" -D OUTPUT=${output}
            -P ${ENGINE_DISCOVER_SUITES}
    BYPRODUCTS ${output}
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # CTest reads the suites' hang guard when it runs them, so the time factor
  # is the one in its environment.
  file(WRITE ${include} "include(\"${CMAKE_SOURCE_DIR}/Tests/support/HangGuard.cmake\")\n"
                        "if(EXISTS \"${output}\")\n  include(\"${output}\")\n"
                        "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# One test executable per folder of Tests/, its GoogleTest suites registered
# with CTest. TSAN_TESTS is a gtest filter of the executable's tests that also
# run under ThreadSanitizer, where they carry the CTest label tsan.
function(engine_test_suite name)
  cmake_parse_arguments(ARG "" "TSAN_TESTS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_property(GLOBAL APPEND PROPERTY ENGINE_TEST_FOLDERS "${name} ${CMAKE_CURRENT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  engine_unity(${name} ${ENGINE_TEST_UNITY_BATCH})
  if(ENGINE_PCH AND NOT TARGET engine_test_pch)
    engine_pch_target(engine_test_pch ${ENGINE_TEST_PCH_HEADERS})
    target_link_libraries(engine_test_pch PRIVATE GTest::gtest GTest::gmock)
  endif()
  engine_pch_for(pch engine_test_pch ${ARG_DEPS})
  engine_use_pch(${name} ${pch})
  if(NOT ENGINE_TSAN)
    engine_discover_suites(${name})
  endif()
  if(NOT ARG_TSAN_TESTS OR NOT ENGINE_TSAN)
    return()
  endif()
  # Under ThreadSanitizer the labelled tests run from <name>_tsan, built from
  # only the files that hold them and the files that hold no tests (helpers):
  # compiling every test file under ThreadSanitizer to run a few cost most of
  # that tree's build. The whole executable stays for `make tsan-all`. Made at
  # the end of the folder, after its CMakeLists adds sources and definitions.
  cmake_language(EVAL CODE "
    cmake_language(DEFER CALL engine_tsan_subset ${name} \"${ARG_TSAN_TESTS}\" ${pch})")
endfunction()

function(engine_tsan_subset name filter pch)
  get_target_property(sources ${name} SOURCES)
  engine_tsan_sources(tsan_sources "${filter}" ${sources})
  add_executable(${name}_tsan ${tsan_sources})
  foreach(property COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS LINK_LIBRARIES)
    get_target_property(value ${name} ${property})
    if(value)
      set_property(TARGET ${name}_tsan PROPERTY ${property} ${value})
    endif()
  endforeach()
  # Files share a batch only as they do in the whole executable, so that no
  # two files that never met must share their file-local names.
  if(ENGINE_UNITY)
    set(index 0)
    foreach(source ${sources})
      math(EXPR batch "${index} / ${ENGINE_TEST_UNITY_BATCH}")
      set_property(SOURCE ${source} PROPERTY UNITY_GROUP batch_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
    set_target_properties(${name}_tsan PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
  engine_use_pch(${name}_tsan ${pch})
  if(NOT TARGET tsan_tests)
    add_custom_target(tsan_tests)
  endif()
  add_dependencies(tsan_tests ${name}_tsan)
  engine_discover_suites(${name}_tsan FILTER "${filter}" LABELS tsan)
endfunction()

# The sources among ARGN that define a test of a suite the gtest filter names
# (the part of each pattern before its first '.'), or no test at all. Each file
# read is a configure dependency, so a test moved between files is followed.
function(engine_tsan_sources out filter)
  string(REPLACE ":" ";" patterns "${filter}")
  set(suites "")
  foreach(pattern ${patterns})
    string(REGEX REPLACE "\\..*$" "" suite "${pattern}")
    string(REPLACE "*" ".*" suite "${suite}")
    string(REPLACE "?" "." suite "${suite}")
    list(APPEND suites "${suite}")
  endforeach()
  list(JOIN suites "|" suite_regex)
  set(kept "")
  foreach(source ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    set(keep TRUE)
    if(tests)
      set(keep FALSE)
      foreach(test ${tests})
        string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${test}")
        if(suite MATCHES "^(${suite_regex})$")
          set(keep TRUE)
          break()
        endif()
      endforeach()
    endif()
    if(keep)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# One line per test executable: its name and the folder its tests run from
# under CTest (`make tsan-all` runs each whole from there).
function(engine_write_test_folders path)
  get_property(lines GLOBAL PROPERTY ENGINE_TEST_FOLDERS)
  list(JOIN lines "\n" text)
  file(WRITE ${path} "${text}\n")
endfunction()

function(engine_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
