# Prints the emulator a toolchain file sets: cmake -DTOOLCHAIN=FILE -P emulator.cmake
include(${TOOLCHAIN})
message("${CMAKE_CROSSCOMPILING_EMULATOR}")
