# The GoogleTest suite: the parsers and internals linked from the library's
# objects, and the real shared object driven from C++.
# GoogleTest is built from KV_GTEST_SOURCE_DIR (cmake/build_options.cmake
# checks that it is there).
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The POSIX helpers and the GoogleTest harness (support/CMakeLists.txt).
add_subdirectory(support)

# Parsers and internals, linked from the library's objects.
add_executable(kv_unit_tests
  unit/cpu_total_entry_test.cpp
  unit/line_reader_test.cpp
  unit/listing_test.cpp
  unit/listing_environment_test.cpp
  unit/meminfo_test.cpp
  unit/memory_shares_test.cpp
  unit/proc_stat_test.cpp
  unit/process_entry_test.cpp
  unit/process_listing_test.cpp
  unit/request_test.cpp
  unit/text_scan_test.cpp)
target_link_libraries(kv_unit_tests PRIVATE kv_objects kv_test_harness kv_internal GTest::gtest_main)
target_compile_options(kv_unit_tests PRIVATE ${KV_TEST_WARNINGS})
set_target_properties(kv_unit_tests PROPERTIES ENABLE_EXPORTS ON)
gtest_discover_tests(kv_unit_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The cancellation guard over a pthread_setcancelstate the test can fail.
add_executable(kv_call_guard_tests unit/call_guard_test.cpp)
target_link_libraries(kv_call_guard_tests PRIVATE kv_internal GTest::gtest_main)
target_compile_options(kv_call_guard_tests PRIVATE ${KV_TEST_WARNINGS})
target_link_options(kv_call_guard_tests PRIVATE -Wl,--wrap=pthread_setcancelstate)
gtest_discover_tests(kv_call_guard_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The real shared object, driven as a host drives it: the executable exports
# the two host services and the dynamic linker binds the library to them.
add_executable(kv_e2e_tests
  e2e/concurrency_test.cpp
  e2e/cpu_total_entry_test.cpp
  e2e/faults_test.cpp
  e2e/host_conditions_test.cpp
  e2e/host_environment_test.cpp
  e2e/mem_used_percent_test.cpp
  e2e/process_entry_test.cpp
  e2e/memory_utilization_test.cpp
  e2e/record_layout_test.cpp)
target_link_libraries(kv_e2e_tests PRIVATE kestro_vantel kv_test_harness GTest::gtest_main)
target_include_directories(kv_e2e_tests PRIVATE artifacts)
target_compile_options(kv_e2e_tests PRIVATE ${KV_TEST_WARNINGS})
set_target_properties(kv_e2e_tests PROPERTIES ENABLE_EXPORTS ON)
gtest_discover_tests(kv_e2e_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The CPU gauge measures the whole machine: its tests run alone, so that other
# tests' load does not blur the idle reading.
add_executable(kv_cpu_tests e2e/cpu_utilization_test.cpp)
target_link_libraries(kv_cpu_tests PRIVATE kestro_vantel kv_test_harness GTest::gtest_main)
target_compile_options(kv_cpu_tests PRIVATE ${KV_TEST_WARNINGS})
set_target_properties(kv_cpu_tests PROPERTIES ENABLE_EXPORTS ON)
gtest_discover_tests(kv_cpu_tests NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES RUN_SERIAL TRUE)
