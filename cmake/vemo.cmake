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
endif()
if(VEMO_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets add the driver.
  list(APPEND VEMO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link)
endif()

function(_vemo_common target)
  target_compile_options(${target} PRIVATE ${VEMO_WARNINGS} ${VEMO_SANITIZE_FLAGS})
  target_link_options(${target} PRIVATE ${VEMO_SANITIZE_FLAGS})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
endfunction()

function(vemo_library)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SRCS})
  _vemo_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

function(vemo_executable)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  _vemo_common(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()

function(vemo_test)
  cmake_parse_arguments(ARG "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SRCS})
  _vemo_common(${ARG_NAME})
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "VEMO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# A program that starts fast. Loading the shared C++ runtime is the largest
# part of start-up, so it is linked statically (and so must every C++ library
# in the program be); packed relative relocations let the loader read a few
# hundred bytes instead of a table of thousands of entries at every start.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VEMO_LINKER_PACKS_RELOCS)
function(vemo_fast_start target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(VEMO_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
