# Cross build for 32-bit big-endian PowerPC cards without an FPU (405,
# 440GP, 8xx, e500v2 on a kernel without math emulation): the
# same cross compiler as powerpc-linux-gnu.cmake, generating soft-float
# code against a soft-float glibc root, which tests/roots/soft-float/build
# makes in build/roots/soft-float (-DKV_TARGET_SYSROOT=<root> names another).
# Tests run under qemu-ppc as a 405, a core with no FPU: a floating-point
# instruction anywhere stops them with SIGILL. -DKV_QEMU_CPU=<model> runs
# them on another (qemu-ppc -cpu help lists them: 440gp, e500v2, e200z6...).
get_filename_component(kv_soft_root "${CMAKE_CURRENT_LIST_DIR}/../build/roots/soft-float" ABSOLUTE)
set(KV_TARGET_SYSROOT "${kv_soft_root}" CACHE PATH "Soft-float target root (tests/roots/soft-float/build)")
include(${CMAKE_CURRENT_LIST_DIR}/powerpc-linux-gnu.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_TARGET_SYSROOT)
get_filename_component(KV_TARGET_SYSROOT "${KV_TARGET_SYSROOT}" ABSOLUTE)
if(NOT EXISTS "${KV_TARGET_SYSROOT}/lib/ld.so.1" OR NOT EXISTS "${KV_TARGET_SYSROOT}/usr/lib/libgcc.a")
  message(FATAL_ERROR "${KV_TARGET_SYSROOT} is not a soft-float root (no lib/ld.so.1 or usr/lib/libgcc.a): "
                      "tests/roots/soft-float/build makes it")
endif()

set(CMAKE_SYSROOT ${KV_TARGET_SYSROOT})
# The cross compiler searches its own target directory (/usr/powerpc-linux-gnu,
# the hard-float glibc) before any sysroot, for start files, libraries and
# C headers alike. -B puts the root's start files, libc.so and soft-float
# libgcc.a first, and its libc.so.6 where the float-ABI check asks the
# compiler for it; the header search is the compiler's own without that
# directory (its C++ headers, its own include, then the root's).
function(kv_soft_include_flags compiler lang out_var)
  execute_process(COMMAND ${compiler} --sysroot=${KV_TARGET_SYSROOT} -x ${lang} -E -v /dev/null
                  OUTPUT_QUIET ERROR_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT listing MATCHES "<[.][.][.]> search starts here:\n(.*)\nEnd of search list")
    message(FATAL_ERROR "${compiler} does not list its header search:\n${listing}")
  endif()
  string(REPLACE "\n" ";" dirs "${CMAKE_MATCH_1}")
  set(flags "-nostdinc")
  foreach(dir IN LISTS dirs)
    string(STRIP "${dir}" dir)
    get_filename_component(real "${dir}" REALPATH)
    if(NOT real STREQUAL "/usr/powerpc-linux-gnu/include")
      string(APPEND flags " -isystem ${real}")
    endif()
  endforeach()
  set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()
kv_soft_include_flags(${CMAKE_C_COMPILER} c kv_c_includes)
kv_soft_include_flags(${CMAKE_CXX_COMPILER} c++ kv_cxx_includes)
set(kv_soft_flags "-msoft-float -B${KV_TARGET_SYSROOT}/usr/lib/ -B${KV_TARGET_SYSROOT}/lib/")
set(CMAKE_C_FLAGS_INIT "${kv_soft_flags} ${kv_c_includes}")
set(CMAKE_CXX_FLAGS_INIT "${kv_soft_flags} ${kv_cxx_includes}")
set(KV_QEMU_CPU 405 CACHE STRING "The qemu-ppc CPU model the tests run on")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -cpu ${KV_QEMU_CPU} -L ${KV_TARGET_SYSROOT})
