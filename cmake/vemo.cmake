# Helpers shared by every package's CMakeLists.txt.
#
#   vemo_library(NAME <target> SRCS <files...> [DEPS <targets...>])
#   vemo_executable(NAME <target> SRCS <files...> [DEPS <targets...>])
#   vemo_test(NAME <target> SRCS <files...> [DEPS <targets...>])
#
# Headers are included from the source root ("base/error.h") and, for tests
# and fakes, from tests/ ("fakes/platform/server.h").

set(VEMO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wformat=2)

set(VEMO_SANITIZE_FLAGS "")
if(VEMO_SANITIZE)
  # Line tables are all a sanitizer report needs; full debug information
  # costs a fifth more compile time and twice the object size.
  set(VEMO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer -g1)
  # A position-independent program under the sanitizers carries two million
  # relative relocations that the loader applies at every start; the suite
  # starts its programs thousands of times, and a fixed address halves each start.
  set(VEMO_SANITIZE_LINK_FLAGS -no-pie)
  # The suite's programs are large and static, and lld links each in a fifth
  # of the time the default linker takes; the shipped build keeps the default.
  find_program(VEMO_LLD ld.lld)
  if(VEMO_LLD)
    list(APPEND VEMO_SANITIZE_LINK_FLAGS -fuse-ld=lld)
  endif()
endif()
if(VEMO_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets add the driver.
  list(APPEND VEMO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
endif()

# Unity builds: the compiler reads the standard library, the test framework and
# the JSON library once for several files instead of once for each, which halves
# the build. Each unit includes its files by paths relative to itself, so that
# the compiler cache hits whatever folder holds the tree.
option(VEMO_UNITY "Compile each target's sources as units of a few files" ON)
set(VEMO_UNITY_BATCH 8 CACHE STRING "Source files in one unit of a unity build")

# Sets out_var to the files to compile for target: its .cc and .cpp files in
# units of up to VEMO_UNITY_BATCH, the rest (headers, generated files) as given.
function(_vemo_unity_sources target out_var)
  set(result "")
  set(own "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" in_build)
    if(VEMO_UNITY AND abs MATCHES "\\.(cc|cpp)$" AND NOT in_build EQUAL 0)
      list(APPEND own "${abs}")
    else()
      list(APPEND result "${src}")
    endif()
  endforeach()
  list(LENGTH own count)
  if(count LESS 2)
    set(${out_var} ${result} ${own} PARENT_SCOPE)
    return()
  endif()
  set_source_files_properties(${own} PROPERTIES HEADER_FILE_ONLY ON)
  set(index 0)
  math(EXPR last "${count} - 1")
  foreach(start RANGE 0 ${last} ${VEMO_UNITY_BATCH})
    list(SUBLIST own ${start} ${VEMO_UNITY_BATCH} batch)
    set(content "")
    foreach(abs IN LISTS batch)
      file(RELATIVE_PATH rel "${CMAKE_CURRENT_BINARY_DIR}" "${abs}")
      string(APPEND content "#include \"${rel}\"\n")
    endforeach()
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_unit_${index}.cc")
    # Written only when it changes, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${content}" @ONLY)
    list(APPEND result "${unit}" ${batch})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# In a unit every file but the first is an included file to GCC, which then
# warns of a class holding a member of a file's own anonymous namespace as it
# would in a header.
if(VEMO_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VEMO_WARNINGS -Wno-subobject-linkage)
endif()

function(_vemo_common target)
  target_compile_options(${target} PRIVATE ${VEMO_WARNINGS} ${VEMO_SANITIZE_FLAGS})
  target_link_options(${target} PRIVATE ${VEMO_SANITIZE_FLAGS} ${VEMO_SANITIZE_LINK_FLAGS})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
endfunction()

function(vemo_library)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  _vemo_unity_sources(${ARG_NAME} srcs ${ARG_SRCS})
  add_library(${ARG_NAME} STATIC ${srcs})
  _vemo_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

function(vemo_executable)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  _vemo_unity_sources(${ARG_NAME} srcs ${ARG_SRCS})
  add_executable(${ARG_NAME} ${srcs})
  _vemo_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

function(vemo_test)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  _vemo_unity_sources(${ARG_NAME} srcs ${ARG_SRCS})
  add_executable(${ARG_NAME} ${srcs})
  _vemo_common(${ARG_NAME})
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Listing a sanitized binary's tests on a busy machine can take longer than
  # the 5 s the listing gets by default.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "VEMO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Paths that tests and benchmarks are compiled with are relative to the tree's
# roots (BinaryPath and SourcePath of tests/build_paths resolve them), so that
# their objects do not depend on the folder that holds the tree.
#   vemo_program_paths(<target> <MACRO> <program target> ...)
#   vemo_source_paths(<target> <MACRO> <path below the source root> ...)
function(vemo_program_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name program)
    target_compile_definitions(${target} PRIVATE
      ${name}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${CMAKE_BINARY_DIR}>")
    add_dependencies(${target} ${program})
  endwhile()
  target_link_libraries(${target} PRIVATE build_paths)
endfunction()

function(vemo_source_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    target_compile_definitions(${target} PRIVATE ${name}="${path}")
  endwhile()
  target_link_libraries(${target} PRIVATE build_paths)
endfunction()

# A program that starts fast. Loading the shared C++ runtime is the largest
# part of start-up, so it is linked statically (and so must every C++ library
# in the program be); packed relative relocations let the loader read a few
# hundred bytes instead of a table of thousands of entries at every start.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VEMO_LINKER_PACKS_RELOCS)
function(vemo_fast_start target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  # Start-up is measured on the shipped build; lld here packs no relocations.
  if(VEMO_LINKER_PACKS_RELOCS AND NOT VEMO_LLD)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
