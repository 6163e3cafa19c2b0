# What a build makes beside the library. A build that takes the library in
# with add_subdirectory or FetchContent gets the library and its
# kestro_vantel::kestro_vantel target alone: no tests, no probe, no targets
# it did not ask for. At the top level the suite and the probe are built by
# default, the suite only where it can be: a plain configure (a
# distribution's recipe, a first try) builds the library whatever this
# machine lacks, and says in one line why the tests are off. Asked for with
# -DKV_BUILD_TESTS=ON, a missing part stops the configure instead, in one
# line. The default is taken at the first configure and kept in the cache.
# The suite needs a newer CMake than the library: the lanes' presets and the
# suite's scripts are written for it.
#
# Sets KV_TOP_LEVEL, KV_SOFT_FLOAT, KV_BUILD_TESTS, KV_BUILD_PROBE and
# KV_PROBE (the probe is built: asked for, or checked by the suite). The
# fuzzers and the benchmarks are built only when asked for, at any level.

# PROJECT_IS_TOP_LEVEL is newer than the CMake floor.
if(CMAKE_SOURCE_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  set(KV_TOP_LEVEL ON)
else()
  set(KV_TOP_LEVEL OFF)
endif()

# A compiler without floating-point registers (KV_FLOAT_ABI other than hard,
# cmake/float_abi.cmake) gets the C tests alone: GoogleTest, the C++ test
# helpers and the fault sweep's driver need a libstdc++ of the same float
# ABI, and the soft-float root has none.
if(KV_FLOAT_ABI AND NOT KV_FLOAT_ABI STREQUAL "hard")
  set(KV_SOFT_FLOAT ON)
else()
  set(KV_SOFT_FLOAT OFF)
endif()

set(KV_TESTS_CMAKE_MINIMUM 3.25)
set(KV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")

# Why the suite cannot be built here, empty when it can.
function(kv_tests_missing out)
  set(why "")
  if(CMAKE_VERSION VERSION_LESS KV_TESTS_CMAKE_MINIMUM)
    set(why "Tests need CMake ${KV_TESTS_CMAKE_MINIMUM} or newer (this is ${CMAKE_VERSION})")
  elseif(NOT KV_SOFT_FLOAT AND NOT EXISTS "${KV_GTEST_SOURCE_DIR}/CMakeLists.txt")
    set(why "Tests need Debian's package googletest (no sources at ${KV_GTEST_SOURCE_DIR})")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

kv_tests_missing(kv_why)
set(kv_tests_default ${KV_TOP_LEVEL})
if(KV_TOP_LEVEL AND NOT DEFINED KV_BUILD_TESTS AND kv_why)
  message(STATUS "${kv_why}: tests off (-DKV_BUILD_TESTS=ON asks for them)")
  set(kv_tests_default OFF)
endif()
option(KV_BUILD_TESTS "Build the test suite (default: at the top level, where it can be built)" ${kv_tests_default})
if(KV_BUILD_TESTS AND kv_why)
  message(FATAL_ERROR "${kv_why}")
endif()
option(KV_BUILD_PROBE "Build and install vantel-probe (default: at the top level)" ${KV_TOP_LEVEL})
if(KV_BUILD_PROBE OR KV_BUILD_TESTS)
  set(KV_PROBE ON)
else()
  set(KV_PROBE OFF)
endif()
