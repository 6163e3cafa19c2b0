# The CMake toolchain file of the imitation SDK (installed as the file
# $OE_CMAKE_TOOLCHAIN_FILE names), written as an OpenEmbedded SDK's is: the
# compilers and their flags come from the environment its environment-setup
# script sets, and the processor is named after the target sysroot, which
# the SDK names after the tune (ppce300c3-kv-linux gives ppce300c3).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_FLAGS "$ENV{CFLAGS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS "$ENV{CXXFLAGS}" CACHE STRING "" FORCE)
set(CMAKE_SYSROOT "$ENV{OECORE_TARGET_SYSROOT}")

set(CMAKE_FIND_ROOT_PATH "$ENV{OECORE_TARGET_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if("$ENV{SDKTARGETSYSROOT}" MATCHES "/sysroots/([^/-]+)-[^/]+-[^/]+$")
  set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_1})
endif()
