# Runs at install time, before any file is installed: makes the directories
# this install's components need and that do not exist yet under DESTDIR,
# parents first, and records each one it made with the identity it has
# (device, inode and birth time to the nanosecond, as `stat -c %d:%i:%.9W`
# prints them; a line "IDENTITY PATH": a file system such as ext4 gives a
# directory made just after another was deleted the same inode, in the same
# second). scripts/uninstall removes a directory only while it is
# still the one recorded and empty, so a directory that was there before the
# install, or one deleted and made again by someone else since, stays. An
# entry whose directory no longer has its identity is dropped here, so the
# record only ever names what is still this build's. The record lies beside
# the install manifests; the KV_INSTALL_* variables come from the build.
function(kv_squeeze out path)
  string(REGEX REPLACE "/+" "/" path "${path}")
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Empty when the path is not there.
function(kv_identity out path)
  execute_process(COMMAND stat -c %d:%i:%.9W -- "${path}" OUTPUT_VARIABLE id RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(id "")
  endif()
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# The entries of the record that still name their directory.
function(kv_current_entries out)
  set(kept "")
  if(EXISTS "${KV_INSTALL_RECORD}")
    file(STRINGS "${KV_INSTALL_RECORD}" entries)
    foreach(entry IN LISTS entries)
      if(entry MATCHES "^([^ ]+) (.+)$")
        set(dir "${CMAKE_MATCH_2}")
        set(id "${CMAKE_MATCH_1}")
        kv_identity(now "${dir}")
        if(now STREQUAL id)
          list(APPEND kept "${entry}")
        endif()
      endif()
    endforeach()
  endif()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# The directories missing on the way down to dir, parents first.
function(kv_missing out dir)
  set(missing "")
  while(NOT EXISTS "${dir}" AND NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
    list(INSERT missing 0 "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

if(CMAKE_INSTALL_COMPONENT)
  set(kv_dirs ${KV_INSTALL_DIRS_${CMAKE_INSTALL_COMPONENT}})
else()
  set(kv_dirs ${KV_INSTALL_DIRS_Runtime} ${KV_INSTALL_DIRS_Development} ${KV_INSTALL_DIRS_Probe})
endif()
kv_current_entries(kv_record)
foreach(kv_dir IN LISTS kv_dirs)
  if(NOT IS_ABSOLUTE "${kv_dir}")
    set(kv_dir "${CMAKE_INSTALL_PREFIX}/${kv_dir}")
  endif()
  kv_squeeze(kv_path "$ENV{DESTDIR}${kv_dir}")
  kv_missing(kv_missing_dirs "${kv_path}")
  foreach(kv_made IN LISTS kv_missing_dirs)
    # mkdir fails on a directory someone else made since the look: only
    # what this install made goes in the record.
    execute_process(COMMAND mkdir -- "${kv_made}" RESULT_VARIABLE kv_rc ERROR_QUIET)
    kv_identity(kv_id "${kv_made}")
    if(kv_rc EQUAL 0 AND kv_id)
      list(APPEND kv_record "${kv_id} ${kv_made}")
    endif()
  endforeach()
endforeach()
list(JOIN kv_record "\n" kv_text)
if(kv_record)
  string(APPEND kv_text "\n")
endif()
file(WRITE "${KV_INSTALL_RECORD}" "${kv_text}")
