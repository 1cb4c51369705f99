# vemocmd carries the C++ runtime statically (it is most of a dynamic
# program's start-up), so every C++ library must be linked from a static
# archive: a shared one would load a second, shared C++ runtime beside it.
# Debian's package files name the shared libraries; point them at the
# archives. fmt and toml++ have none and are built in src/third_party/.

# Makes the imported target link the static archive named archive.
function(vemo_use_archive target archive)
  find_library(path NAMES "${archive}" NO_CACHE REQUIRED)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${path}")
    return()
  endif()
  get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${path}")
  if(configs)
    foreach(config IN LISTS configs)
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION_${config} "${path}"
                                                 IMPORTED_SONAME_${config} "")
    endforeach()
  endif()
endfunction()

vemo_use_archive(yaml-cpp libyaml-cpp.a)
set_target_properties(pugixml::pugixml PROPERTIES INTERFACE_LINK_LIBRARIES pugixml::static)
vemo_use_archive(PkgConfig::RE2 libre2.a)
vemo_use_archive(PkgConfig::LIBYAML libyaml.a)
vemo_use_archive(PkgConfig::UTF8PROC libutf8proc.a)
# glog's archive needs gflags' archive and libunwind. libunwind stays shared: its
# archive is not position-independent and would clash with the static libgcc.
vemo_use_archive(glog::glog libglog.a)
find_library(gflags_archive NAMES libgflags.a NO_CACHE REQUIRED)
find_library(unwind_library NAMES unwind NO_CACHE REQUIRED)
set_target_properties(glog::glog PROPERTIES
  INTERFACE_LINK_LIBRARIES "${gflags_archive};${unwind_library};Threads::Threads")

# libcurl is loaded with dlopen on first use (src/base/curl_library.h): only
# its headers are needed here, never the library itself.
add_library(vemo_curl_headers INTERFACE)
target_include_directories(vemo_curl_headers SYSTEM INTERFACE ${CURL_INCLUDE_DIRS})

# libcrypto is loaded the same way (src/base/crypto_library.h).
add_library(vemo_crypto_headers INTERFACE)
target_include_directories(vemo_crypto_headers SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
