# Prints what a toolchain file sets, one NAME=VALUE line each (the emulator,
# the C compiler, the sysroot): cmake -DTOOLCHAIN=FILE -P toolchain.cmake
include(${TOOLCHAIN})
foreach(name CMAKE_CROSSCOMPILING_EMULATOR CMAKE_C_COMPILER CMAKE_SYSROOT)
  message("${name}=${${name}}")
endforeach()
