# Runs at install time: writes kestro_vantel.pc with the prefix the files are
# installed under (cmake --install --prefix included) and installs it. The
# KV_PC_* variables come from the build.
set(KV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Several installs of one build may run at once into different places; each
# writes its own copy.
string(MD5 kv_pc_place "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(kv_pc_work "${KV_PC_WORK_DIR}/pkgconfig-${kv_pc_place}")
configure_file("${KV_PC_TEMPLATE}" "${kv_pc_work}/kestro_vantel.pc" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KV_PC_LIBDIR}/pkgconfig" TYPE FILE
     FILES "${kv_pc_work}/kestro_vantel.pc")
file(REMOVE_RECURSE "${kv_pc_work}")
