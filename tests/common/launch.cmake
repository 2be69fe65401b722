# Program launchers, the update trigger, the update service and the settings shortcut.
add_executable(brivon_launch_child launch_child.cpp)
target_link_options(brivon_launch_child PRIVATE -municode)

# Install folders with Chinese names: in both code pages.
brivon_add_gtest(common_launch_test SOURCES test_launch.cpp LIBS brivon_common gtest_main LOCALES)
add_dependencies(common_launch_test brivon_launch_child)
brivon_add_gtest(common_launch_trigger_test SOURCES test_launch_trigger.cpp LIBS brivon_common gtest_main
                 LOCKS update-events)
add_dependencies(common_launch_trigger_test brivon_launch_child)
brivon_add_gtest(common_launch_service_test SOURCES test_launch_service.cpp LIBS brivon_common gtest_main
                 LOCKS service)
brivon_add_gtest(common_launch_shortcut_test SOURCES test_launch_shortcut.cpp LIBS brivon_common gtest_main LOCALES)
