cmake_minimum_required(VERSION 3.25)
# The GLIBC_ symbol versions an ELF object imports. The dynamic linker
# refuses an object that names a version its libc lacks ("version
# `GLIBC_2.32' not found"), whatever the symbol, so the newest version
# imported is the oldest glibc the object loads on.
#
# Included: kv_glibc_imports(FILE NM FLOOR NEWEST AT_NEWEST ABOVE) sets
# NEWEST to the newest version FILE imports, AT_NEWEST to the symbols that
# import it, and ABOVE to "symbol@version" for each import newer than FLOOR
# (GLIBC_PRIVATE counts as newer than any floor).
# Run with -P: -DFILE=path -DNM=nm [-DFLOOR=2.17] reports the newest version
# and the symbols at it; with FLOOR, fails when any import is newer.

function(kv_glibc_imports file nm floor newest_var at_newest_var above_var)
  execute_process(COMMAND ${nm} -D --undefined-only ${file} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${file}")
  endif()
  string(REPLACE "\n" ";" rows "${undefined}")
  set(newest "")
  set(at_newest "")
  set(above "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ *[A-Za-z] ([^@ ]+)@+GLIBC_([0-9.]+|PRIVATE)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    if(version STREQUAL "PRIVATE" OR version VERSION_GREATER floor)
      list(APPEND above "${name}@GLIBC_${version}")
    endif()
    if(version STREQUAL "PRIVATE")
      continue()
    endif()
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest "${version}")
      set(at_newest "${name}")
    elseif(version VERSION_EQUAL newest)
      list(APPEND at_newest "${name}")
    endif()
  endforeach()
  set(${newest_var} "${newest}" PARENT_SCOPE)
  set(${at_newest_var} "${at_newest}" PARENT_SCOPE)
  set(${above_var} "${above}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT FILE OR NOT NM)
    message(FATAL_ERROR "usage: cmake -DFILE=path -DNM=nm [-DFLOOR=version] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  set(limit "${FLOOR}")
  if(NOT limit)
    set(limit 0)
  endif()
  kv_glibc_imports(${FILE} ${NM} ${limit} newest at_newest above)
  list(SORT at_newest)
  list(JOIN at_newest " " at_newest)
  if(FLOOR AND above)
    list(JOIN above " " above)
    message(FATAL_ERROR "${FILE} imports GLIBC_ versions newer than ${FLOOR}: ${above}")
  endif()
  message(STATUS "${FILE} needs GLIBC_${newest} (${at_newest})")
endif()
