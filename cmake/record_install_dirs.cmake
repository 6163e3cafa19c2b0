# Runs at install time, before any file is installed: records the
# directories this install is about to make, that is those of its
# components' destinations that do not exist yet, up to and including the
# prefix, under DESTDIR. scripts/uninstall removes a recorded directory once
# it is empty and never one that is not recorded, so a directory that was
# there before the install stays. A later install adds to the record, which
# lies beside the install manifests. The KV_INSTALL_* variables come from
# the build.
function(kv_squeeze out path)
  string(REGEX REPLACE "/+" "/" path "${path}")
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(CMAKE_INSTALL_COMPONENT)
  set(kv_dirs ${KV_INSTALL_DIRS_${CMAKE_INSTALL_COMPONENT}})
else()
  set(kv_dirs ${KV_INSTALL_DIRS_Runtime} ${KV_INSTALL_DIRS_Development} ${KV_INSTALL_DIRS_Probe})
endif()
kv_squeeze(kv_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(kv_made "")
if(EXISTS "${KV_INSTALL_RECORD}")
  file(STRINGS "${KV_INSTALL_RECORD}" kv_made)
endif()
foreach(kv_dir IN LISTS kv_dirs)
  if(IS_ABSOLUTE "${kv_dir}")
    kv_squeeze(kv_path "$ENV{DESTDIR}${kv_dir}")
  else()
    kv_squeeze(kv_path "${kv_root}/${kv_dir}")
  endif()
  while(NOT EXISTS "${kv_path}")
    list(APPEND kv_made "${kv_path}")
    string(FIND "${kv_path}" "${kv_root}/" kv_under)
    if(NOT kv_under EQUAL 0)
      break()
    endif()
    get_filename_component(kv_path "${kv_path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES kv_made)
list(JOIN kv_made "\n" kv_text)
if(kv_made)
  string(APPEND kv_text "\n")
endif()
file(WRITE "${KV_INSTALL_RECORD}" "${kv_text}")
