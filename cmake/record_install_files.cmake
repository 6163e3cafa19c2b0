# Runs at the end of each component's install, after every file of it is in
# place and stripped: hands the files this install wrote
# (CMAKE_INSTALL_MANIFEST_FILES) to scripts/record-install-files, which
# records each with its identity for scripts/uninstall. A full install runs
# this once per component at its end; the first run records them all. The
# lock keeps two installs of one build into different places at once from
# losing each other's entries. The KV_INSTALL_* variables come from the
# build.
if(kv_install_files_recorded)
  return()
endif()
set(kv_install_files_recorded TRUE)
file(LOCK "${KV_INSTALL_FILE_RECORD}.lock" GUARD PROCESS)
execute_process(COMMAND sh "${KV_INSTALL_RECORD_FILES}" "${KV_INSTALL_FILE_RECORD}" "$ENV{DESTDIR}"
                        ${CMAKE_INSTALL_MANIFEST_FILES}
                RESULT_VARIABLE kv_rc)
file(LOCK "${KV_INSTALL_FILE_RECORD}.lock" RELEASE)
if(NOT kv_rc EQUAL 0)
  message(FATAL_ERROR "recording the installed files in ${KV_INSTALL_FILE_RECORD} failed (${kv_rc})")
endif()
