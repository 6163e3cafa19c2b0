# Cross build for 32-bit big-endian PowerPC Linux (glibc) with Debian's
# g++-powerpc-linux-gnu; tests run under qemu-ppc from qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
set(KV_TARGET_SYSROOT /usr/powerpc-linux-gnu CACHE PATH "Target libraries for the emulator")

set(CMAKE_FIND_ROOT_PATH ${KV_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${KV_TARGET_SYSROOT})
