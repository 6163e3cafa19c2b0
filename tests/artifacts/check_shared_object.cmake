cmake_minimum_required(VERSION 3.25)
# Checks what the shared object exports, which libraries it needs and the
# newest glibc symbol version among them, which symbols it leaves for others
# to define, and that none of its own data is writable.
#   -DLIB=path -DNM=nm -DREADELF=readelf -DSANITIZED=ON|OFF -DOBJECTS=objects
#   -DLIBC=path (32-bit PowerPC: the C library whose float ABI it must carry)
set(exports get_sysCPUUtilization get_sysMemoryUtilization get_vokCPUTotalEntry get_vokProcessEntry
            mm_get_mem_used_percent)
set(host_services kestro_this_slot_get orv_slot_num_to_entity_index)

execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
# nm -D prints "address type name"; keep the names only.
set(names "")
string(REPLACE "\n" ";" rows "${defined}")
foreach(row IN LISTS rows)
  if(row MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "${exports}")
  message(FATAL_ERROR "exported symbols are\n  ${names}\nexpected\n  ${exports}")
endif()
message(STATUS "exports: ${names}")

if(SANITIZED)
  message(STATUS "sanitized build: the runtime adds libraries and symbols; not checked")
  return()
endif()

execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_rows "${dynamic}")
set(needed "")
foreach(row IN LISTS needed_rows)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${row}")
  list(APPEND needed ${lib})
endforeach()
if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "the library needs ${needed}; expected libc.so.6 alone")
endif()
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libkestro_vantel\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME is not libkestro_vantel.so.1")
endif()
message(STATUS "needs: ${needed}; SONAME libkestro_vantel.so.1")

# Three calls return float or double: on 32-bit PowerPC the library must be
# tagged with the float ABI of the C library its hosts are built against, or
# a host reads those results from registers the library never wrote.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/float_abi.cmake)
kv_elf_float_abi(${LIB} ${READELF} lib_abi lib_tags)
if(LIBC)
  kv_elf_float_abi(${LIBC} ${READELF} libc_abi libc_tags)
  if(lib_abi STREQUAL "none" OR NOT lib_abi STREQUAL libc_abi)
    message(FATAL_ERROR "the library's float ABI is ${lib_abi} (readelf -A: ${lib_tags}); "
                        "${LIBC}'s is ${libc_abi} (${libc_tags})")
  endif()
  message(STATUS "float ABI: ${lib_abi} (${lib_tags}), as ${LIBC}")
endif()

# Cards run glibc releases back to 2.17: every libc symbol the library
# imports must carry GLIBC_2.17 or older, or the loader refuses the whole
# library there. Newer versions come in unnoticed from ordinary calls:
# pthread_sigmask is GLIBC_2.32 (before that it lived in libpthread), any
# fcntl of a 32-bit build with 64-bit offsets binds fcntl64@GLIBC_2.28, and
# _TIME_BITS=64 binds the GLIBC_2.34 time functions. The raw system call, or
# the old version pinned with .symver, keeps such a call under the floor.
set(glibc_floor 2.17)
include(${CMAKE_CURRENT_LIST_DIR}/glibc_versions.cmake)
kv_glibc_imports(${LIB} ${NM} ${glibc_floor} newest at_newest above)
if(above)
  list(JOIN above "\n  " above)
  message(FATAL_ERROR "the library imports libc symbols newer than GLIBC_${glibc_floor}, "
                      "so it does not load on an older glibc:\n  ${above}")
endif()
message(STATUS "newest libc version imported: GLIBC_${newest} (${at_newest}); floor GLIBC_${glibc_floor}")

# Undefined symbols: libc's (versioned GLIBC_*), weak ones the toolchain adds,
# and the two host services, which must stay unversioned and strong.
execute_process(COMMAND ${NM} -D --undefined-only ${LIB} OUTPUT_VARIABLE undefined)
string(REPLACE "\n" ";" rows "${undefined}")
set(strays "")
set(services "")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *([A-Za-z]) (.+)$")
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "@GLIBC_" OR kind STREQUAL "w")
      continue()
    endif()
    if(name IN_LIST host_services AND kind STREQUAL "U")
      list(APPEND services ${name})
    else()
      list(APPEND strays "${kind} ${name}")
    endif()
  endif()
endforeach()
list(SORT services)
if(strays OR NOT services STREQUAL "${host_services}")
  message(FATAL_ERROR "undefined outside libc: services [${services}] others [${strays}]")
endif()
message(STATUS "undefined outside libc: ${services}")

# No writable data of the library's own: every object it defines is constant
# and lies in .rodata (or RELRO), so the library holds no state and nothing
# of it can be written after load. The library's own symbols are those its
# objects define; the rest of .data/.bss (such as __dso_handle) comes from the
# toolchain's start files.
set(writable_sections .data .sdata .bss .sbss .tdata .tbss)
execute_process(COMMAND ${NM} --defined-only ${OBJECTS} OUTPUT_VARIABLE object_symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT object_symbols)
  message(FATAL_ERROR "nm failed on the library's objects: ${OBJECTS}")
endif()
string(REPLACE "\n" ";" rows "${object_symbols}")
set(own "")
foreach(row IN LISTS rows)
  if(row MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND own "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES own)

execute_process(COMMAND ${READELF} -SW ${LIB} OUTPUT_VARIABLE headers)
string(REPLACE "\n" ";" rows "${headers}")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *\\[ *([0-9]+)\\] ([^ ]+) ")
    set(section_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT headers MATCHES "\\] \\.symtab ")
  message(FATAL_ERROR "${LIB} has no .symtab: the check needs an unstripped library")
endif()

execute_process(COMMAND ${READELF} -sW --syms ${LIB} OUTPUT_VARIABLE symtab)
# Only the full symbol table: .dynsym names the exports alone.
string(REGEX REPLACE "^.*Symbol table '\\.symtab'" "" symtab "${symtab}")
string(REPLACE "\n" ";" rows "${symtab}")
set(checked 0)
set(writable "")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *[0-9]+: [0-9a-fA-F]+ +[0-9a-fx]+ +[A-Z_]+ +[A-Z_]+ +[A-Z_]+ +([0-9]+) ([^ ]+)$")
    set(name "${CMAKE_MATCH_2}")
    if(NOT name IN_LIST own)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(section "${section_${CMAKE_MATCH_1}}")
    if(section IN_LIST writable_sections)
      list(APPEND writable "${name} in ${section}")
    endif()
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "none of the objects' symbols found in the library's .symtab")
endif()
if(writable)
  list(JOIN writable "\n  " writable)
  message(FATAL_ERROR "the library's own symbols in writable sections:\n  ${writable}")
endif()
message(STATUS "${checked} symbols of the library's own, none in ${writable_sections}")

# Nor any unnamed writable data: a local table initialised from constants
# (the initializer image of an array of pointers) lands in .data with no
# symbol of its own. Every .data, .bss, small-data or thread-local section of
# the library's objects must be empty; RELRO (.data.rel.ro) is read-only
# after load and is not counted.
set(writable_bytes 0)
set(writable_objects "")
set(objects ${OBJECTS})  # unquoted: a caller's trailing ";" leaves no empty entry
foreach(object IN LISTS objects)
  execute_process(COMMAND ${READELF} -SW ${object} OUTPUT_VARIABLE object_headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -S failed on ${object}")
  endif()
  string(REPLACE "\n" ";" rows "${object_headers}")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "\\] (\\.(s?data|s?bss|tdata|tbss)(\\.[^ ]*)?) +[A-Z_]+ +[0-9a-fA-F]+ [0-9a-fA-F]+ ([0-9a-fA-F]+) ")
      continue()
    endif()
    # Taken before the next MATCHES, which resets CMAKE_MATCH_<n>.
    set(section "${CMAKE_MATCH_1}")
    math(EXPR bytes "0x${CMAKE_MATCH_4}")
    if(bytes GREATER 0 AND NOT section MATCHES "^\\.data\\.rel\\.ro")
      math(EXPR writable_bytes "${writable_bytes} + ${bytes}")
      get_filename_component(object_name ${object} NAME)
      list(APPEND writable_objects "${object_name}: ${section} ${bytes} bytes")
    endif()
  endforeach()
endforeach()
if(writable_objects)
  list(JOIN writable_objects "\n  " writable_objects)
  message(FATAL_ERROR "writable data in the library's objects (${writable_bytes} bytes):\n  ${writable_objects}")
endif()
set(library_writable "")
# (No "]" in the matches: a bracket would change how the list splits.)
string(REGEX MATCHALL "\\.(data|bss) +[A-Z_]+ +[0-9a-fA-F]+ [0-9a-fA-F]+ [0-9a-fA-F]+" library_rows "${headers}")
foreach(row IN LISTS library_rows)
  if(row MATCHES "^(\\.[a-z]+) +[A-Z_]+ +[0-9a-fA-F]+ [0-9a-fA-F]+ ([0-9a-fA-F]+)")
    math(EXPR bytes "0x${CMAKE_MATCH_2}")
    list(APPEND library_writable "${CMAKE_MATCH_1} ${bytes}")
  endif()
endforeach()
list(JOIN library_writable ", " library_writable)
message(STATUS "no .data or .bss in the library's objects; the library's, all the start files': ${library_writable}")

# A soft-float library runs on cores without an FPU, where the first
# floating-point instruction anywhere in it stops the host with SIGILL; it
# carries libgcc's floating-point routines, so its size has a budget of its
# own.
#   -DOBJDUMP=objdump (optional) -DSOFT_FLOAT=ON (the compiler is soft-float)
if(SOFT_FLOAT AND NOT lib_abi STREQUAL "soft")
  message(FATAL_ERROR "the soft-float build's library is not tagged soft float (readelf -A: ${lib_tags})")
endif()
if(lib_abi STREQUAL "soft")
  if(OBJDUMP)
    include(${CMAKE_CURRENT_LIST_DIR}/fp_instructions.cmake)
    kv_fp_instructions(${LIB} ${OBJDUMP} found)
    if(found)
      list(JOIN found "\n  " found)
      message(FATAL_ERROR "the soft-float library holds floating-point instructions:\n  ${found}")
    endif()
    message(STATUS "soft float: no floating-point instruction")
  endif()
  if(MAX_LOADED_BYTES_SOFT_FLOAT)
    set(MAX_LOADED_BYTES ${MAX_LOADED_BYTES_SOFT_FLOAT})
  endif()
endif()

# On the card: the loaded size (text + data + bss, the dec column of size)
# within its budget, and every load segment aligned to 64 KiB, the largest
# page size a PowerPC kernel may use.
#   -DSIZE=size -DMAX_LOADED_BYTES=bytes (both optional)
#   -DMAX_LOADED_BYTES_SOFT_FLOAT=bytes the budget of a soft-float library
if(NOT MAX_LOADED_BYTES)
  return()
endif()
execute_process(COMMAND ${SIZE} ${LIB} OUTPUT_VARIABLE sizes RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT sizes MATCHES "\n *([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  message(FATAL_ERROR "${SIZE} failed on ${LIB}:\n${sizes}")
endif()
set(loaded ${CMAKE_MATCH_4})
if(loaded GREATER MAX_LOADED_BYTES)
  message(FATAL_ERROR "loaded size ${loaded} bytes (text ${CMAKE_MATCH_1}, data ${CMAKE_MATCH_2}, "
                      "bss ${CMAKE_MATCH_3}) exceeds ${MAX_LOADED_BYTES}")
endif()
message(STATUS "loaded size ${loaded} bytes (text ${CMAKE_MATCH_1}, data ${CMAKE_MATCH_2}, bss ${CMAKE_MATCH_3}), "
               "budget ${MAX_LOADED_BYTES}")
execute_process(COMMAND ${READELF} -lW ${LIB} OUTPUT_VARIABLE segments)
string(REGEX MATCHALL "\n *LOAD [^\n]*" loads "${segments}")
if(NOT loads)
  message(FATAL_ERROR "no LOAD segments in ${LIB}")
endif()
foreach(load IN LISTS loads)
  if(NOT load MATCHES " 0x10000$")
    message(FATAL_ERROR "a load segment is not aligned to 64 KiB:${load}")
  endif()
endforeach()
message(STATUS "load segments aligned to 64 KiB")
