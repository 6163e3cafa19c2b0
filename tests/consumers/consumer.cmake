# The installed-package consumer's program, linked with the target a build
# that holds the library gets; the header's version stands for the package's.
add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/../install/consumer.c)
target_link_libraries(consumer PRIVATE kestro_vantel::kestro_vantel)
target_compile_definitions(consumer PRIVATE KV_PACKAGE_VERSION_NUMBER=KESTRO_VANTEL_VERSION_NUMBER)
set_target_properties(consumer PROPERTIES ENABLE_EXPORTS ON)
