# Cross build for 32-bit big-endian PowerPC Linux (glibc) with Debian's
# g++-powerpc-linux-gnu; tests run under qemu-ppc from qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(KV_TARGET_SYSROOT /usr/powerpc-linux-gnu CACHE PATH "Target libraries for the emulator")

# A target root file system (where "make install PRESET=ppc PREFIX=/usr
# DESTDIR=<root>" put the library) is searched after the compiler's own:
# -DKV_TARGET_ROOT=<root>, or KV_TARGET_ROOT in the environment. Packages,
# libraries and headers are then found in <root>/usr and the like, so
# find_package(kestro_vantel) sees the library installed there.
set(KV_TARGET_ROOT "" CACHE PATH "Target root file system searched after the compiler's own root")
set(CMAKE_FIND_ROOT_PATH ${KV_TARGET_SYSROOT})
if(KV_TARGET_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KV_TARGET_ROOT})
elseif(DEFINED ENV{KV_TARGET_ROOT})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{KV_TARGET_ROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${KV_TARGET_SYSROOT})
