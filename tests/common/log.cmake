# The logger: its steps on their own, end to end in one process, across processes, and the
# ANSI conversion under both code pages.
add_executable(log_child log_child.cpp)
target_link_libraries(log_child PRIVATE brivon_common)
target_link_options(log_child PRIVATE -municode)

brivon_add_gtest(common_log_steps_test SOURCES test_log_steps.cpp LIBS brivon_common gtest_main)
brivon_add_gtest(common_log_format_test SOURCES test_log_format.cpp LIBS brivon_common gtest_main)
brivon_add_gtest(common_log_test SOURCES test_log.cpp LIBS brivon_common gtest_main LOCKS log_mutex)
add_dependencies(common_log_test log_child)
brivon_add_gtest(common_log_process_test SOURCES test_log_process.cpp LIBS brivon_common gtest_main LOCKS log_mutex)
add_dependencies(common_log_process_test log_child)
brivon_add_gtest(common_log_ansi_test SOURCES test_log_ansi.cpp LIBS brivon_common gtest_main LOCALES)

brivon_add_benchmark(bench_log SOURCES bench_log.cpp LIBS brivon_common)
# The local-time case once more in a zone away from UTC (the harness clears TZ for the others).
add_test(NAME common_log_test.zone COMMAND common_log_test --gtest_color=no
         --gtest_filter=LoggerTest.NameAndRecordCarryTheLocalTime)
set_tests_properties(common_log_test.zone PROPERTIES
                     ENVIRONMENT "BRIVON_TEST_LOCALE=default;TZ=Asia/Kolkata;BRIVON_TEST_ZONE=1"
                     TIMEOUT 300 RESOURCE_LOCK log_mutex)
