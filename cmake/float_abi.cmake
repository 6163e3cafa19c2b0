# The float ABI of a 32-bit PowerPC build, told by what the compiler is and
# what the target's C library is, never by a processor's name.
#
# A 32-bit PowerPC library passes and returns float and double in the
# classic FPU registers (hard float), in integer registers (soft float), or
# in the 64-bit general registers of the e500's SPE. Code built for one and
# run against a C library or host built for another links with a warning
# at most, loads, and reads its floating-point values from registers nobody
# wrote. The build therefore stops at configure time when the compiler and
# the target's libc.so.6 disagree.
#
# kv_check_float_abi() sets, in the cache:
#   KV_POWERPC32   ON when the compiler targets 32-bit PowerPC
#   KV_FLOAT_ABI   its float ABI there (hard, soft, single, spe-double,
#                  spe-single), empty elsewhere
#   KV_FLOAT_ABI_LIBC  the libc.so.6 it was compared with: KV_TARGET_LIBC
#                  when set (for a compiler that does not find the card's),
#                  else the one the compiler links
# kv_elf_float_abi() reads the ABI an ELF file is tagged with; the check of
# the shared object uses it in script mode.

# The tags readelf -A prints, as an ABI name; "none" when the file carries
# no float-ABI tag (it passes no floating-point value, or its compiler
# writes no tag).
function(kv_elf_float_abi file readelf out_abi out_tags)
  execute_process(COMMAND ${readelf} -A ${file} OUTPUT_VARIABLE attributes ERROR_VARIABLE error
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${readelf} -A ${file} failed: ${error}")
  endif()
  set(tags "")
  set(fp "")
  set(vector "")
  string(REPLACE "\n" ";" rows "${attributes}")
  foreach(row IN LISTS rows)
    string(STRIP "${row}" row)
    if(row MATCHES "^Tag_GNU_Power_ABI_FP: (.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" fp)
      list(APPEND tags "${row}")
    elseif(row MATCHES "^Tag_GNU_Power_ABI_Vector: (.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" vector)
      list(APPEND tags "${row}")
    endif()
  endforeach()
  # SPE code is tagged hard (double) or single-precision float; its vector
  # tag tells it from the classic FPU's.
  if(fp MATCHES "^single-precision hard float")
    set(abi single)
  elseif(fp MATCHES "^hard float")
    set(abi hard)
  elseif(fp MATCHES "^soft float")
    set(abi soft)
  else()
    set(abi none)
  endif()
  if(vector MATCHES "^spe" AND abi STREQUAL "hard")
    set(abi spe-double)
  elseif(vector MATCHES "^spe" AND abi STREQUAL "single")
    set(abi spe-single)
  endif()
  if(NOT tags)
    set(tags "no Tag_GNU_Power_ABI_FP")
  endif()
  list(JOIN tags "; " tags)
  set(${out_abi} ${abi} PARENT_SCOPE)
  set(${out_tags} "${tags}" PARENT_SCOPE)
endfunction()

# An ABI's name and what it means, for messages.
function(kv_float_abi_words abi out_name out_detail)
  set(name_hard "hard float")
  set(detail_hard "classic FPU registers")
  set(name_soft "soft float")
  set(detail_soft "no FPU instructions, floating point in integer registers")
  set(name_single "single-precision hard float")
  set(detail_single "classic FPU registers, double in software")
  set(name_spe-double "SPE double-precision float")
  set(detail_spe-double "e500v2 SPE in the general registers")
  set(name_spe-single "SPE single-precision float")
  set(detail_spe-single "e500v1 SPE in the general registers")
  set(name_none "untagged")
  set(detail_none "no float-ABI tag")
  set(name_other "non-PowerPC")
  set(detail_other "not a 32-bit PowerPC target")
  set(${out_name} "${name_${abi}}" PARENT_SCOPE)
  set(${out_detail} "${detail_${abi}}" PARENT_SCOPE)
endfunction()

# What the compiler of one language generates, read from its predefined
# macros: a string compiled into a program and read back from it, so that
# every flag, sysroot and target option CMake passes counts.
function(kv_compiler_float_abi lang out_abi)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/kv_float_abi)
  set(extension_C c)
  set(extension_CXX cpp)
  set(source ${dir}/probe.${extension_${lang}})
  file(WRITE ${source} [=[
#if defined(__powerpc__) && !defined(__powerpc64__)
#if defined(_SOFT_FLOAT)
#define KV_ABI "soft"
#elif defined(__NO_FPRS__) && defined(_SOFT_DOUBLE)
#define KV_ABI "spe-single"
#elif defined(__NO_FPRS__)
#define KV_ABI "spe-double"
#elif defined(_SOFT_DOUBLE)
#define KV_ABI "single"
#else
#define KV_ABI "hard"
#endif
#else
#define KV_ABI "other"
#endif
extern const char kv_float_abi[];
const char kv_float_abi[] = "KV_FLOAT_ABI[" KV_ABI "]";
int main(int argc, char** argv) {
    (void)argv;
    return kv_float_abi[argc];
}
]=])
  try_compile(built ${dir}/${lang} ${source} OUTPUT_VARIABLE output COPY_FILE ${dir}/probe-${lang})
  if(NOT built)
    message(FATAL_ERROR "The ${lang} compiler could not build the float-ABI probe:\n${output}")
  endif()
  file(STRINGS ${dir}/probe-${lang} found REGEX "KV_FLOAT_ABI\\[[a-z-]+\\]")
  if(NOT found MATCHES "KV_FLOAT_ABI\\[([a-z-]+)\\]")
    message(FATAL_ERROR "The float-ABI probe of the ${lang} compiler names no ABI")
  endif()
  set(${out_abi} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The compiler's command line as the build uses it, for finding libc.so.6
# and for messages.
function(kv_compiler_command lang out)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_${lang}_COMPILER_ARG1} ${CMAKE_${lang}_FLAGS}")
  set(command ${CMAKE_${lang}_COMPILER})
  if(CMAKE_SYSROOT)
    list(APPEND command "${CMAKE_${lang}_COMPILE_OPTIONS_SYSROOT}${CMAKE_SYSROOT}")
  endif()
  if(CMAKE_${lang}_COMPILER_TARGET AND CMAKE_${lang}_COMPILE_OPTIONS_TARGET)
    list(APPEND command "${CMAKE_${lang}_COMPILE_OPTIONS_TARGET}${CMAKE_${lang}_COMPILER_TARGET}")
  endif()
  list(APPEND command ${flags})
  set(${out} "${command}" PARENT_SCOPE)
endfunction()

function(kv_check_float_abi)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  list(FILTER languages INCLUDE REGEX "^(C|CXX)$")
  set(powerpc32 OFF)
  foreach(lang IN LISTS languages)
    kv_compiler_float_abi(${lang} abi_${lang})
    if(NOT abi_${lang} STREQUAL "other")
      set(powerpc32 ON)
    endif()
  endforeach()
  set(KV_POWERPC32 ${powerpc32} CACHE INTERNAL "The compiler targets 32-bit PowerPC")
  if(NOT powerpc32)
    set(KV_FLOAT_ABI "" CACHE INTERNAL "The float ABI of the 32-bit PowerPC target")
    return()
  endif()

  set(KV_TARGET_LIBC "" CACHE FILEPATH "The card's libc.so.6, when the compiler does not find it itself")
  set(libc ${KV_TARGET_LIBC})
  kv_compiler_command(C c_command)
  if(NOT libc)
    execute_process(COMMAND ${c_command} -print-file-name=libc.so.6 OUTPUT_VARIABLE libc
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT IS_ABSOLUTE "${libc}" OR NOT EXISTS "${libc}")
      list(JOIN c_command " " shown)
      message(FATAL_ERROR "The compiler does not find the target's libc.so.6 (${shown} -print-file-name=libc.so.6 "
                          "printed '${libc}'), so the float ABI cannot be checked. "
                          "Set -DKV_TARGET_LIBC=<the card's libc.so.6>.")
    endif()
    get_filename_component(libc "${libc}" REALPATH)
  endif()
  # readelf reads any ELF file; the toolchain's own comes first.
  if(NOT CMAKE_READELF)
    get_filename_component(tool_prefix ${CMAKE_C_COMPILER} NAME)
    string(REGEX REPLACE "(gcc|cc|clang)(-[0-9.]+)?$" "" tool_prefix "${tool_prefix}")
    find_program(CMAKE_READELF NAMES ${tool_prefix}readelf readelf)
  endif()
  if(NOT CMAKE_READELF)
    message(FATAL_ERROR "No readelf found to read the float ABI of ${libc}: set -DCMAKE_READELF=<readelf>")
  endif()
  kv_elf_float_abi(${libc} ${CMAKE_READELF} libc_abi libc_tags)
  if(libc_abi STREQUAL "none")
    message(FATAL_ERROR "${libc} carries no float-ABI tag (readelf -A: ${libc_tags}), so the "
                        "float ABI cannot be checked. Set -DKV_TARGET_LIBC=<the card's libc.so.6>.")
  endif()
  kv_float_abi_words(${libc_abi} libc_name libc_detail)
  foreach(lang IN LISTS languages)
    if(NOT abi_${lang} STREQUAL libc_abi)
      kv_float_abi_words(${abi_${lang}} compiler_name compiler_detail)
      kv_compiler_command(${lang} command)
      list(JOIN command " " command)
      message(FATAL_ERROR
        "Float ABI mismatch: the ${lang} compiler (${command}) generates ${compiler_name} code "
        "(${compiler_detail}), but the target's C library ${libc} is ${libc_name} (${libc_detail}; "
        "readelf -A: ${libc_tags}). Built so, the "
        "library would pass and return float and double where its hosts do not look for them. Use the "
        "compiler flags the C library was built with (drop or change the -msoft-float, -mhard-float or "
        "-mcpu option), or build against a C library of the card's float ABI (--sysroot, KV_TARGET_LIBC).")
    endif()
  endforeach()
  set(KV_FLOAT_ABI ${libc_abi} CACHE INTERNAL "The float ABI of the 32-bit PowerPC target")
  set(KV_FLOAT_ABI_LIBC ${libc} CACHE INTERNAL "The libc.so.6 the float ABI was compared with")
  message(STATUS "Float ABI: ${libc_name} (${libc_detail}), as ${libc}")
endfunction()
