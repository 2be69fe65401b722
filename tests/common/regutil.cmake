# Machine facts (product key, install path, Office version and bitness, privileges, the meeting
# client's registration) and the meeting client's XML settings reader.
add_executable(regutil_child regutil_child.cpp)
target_link_libraries(regutil_child PRIVATE brivon_common)
target_link_options(regutil_child PRIVATE -municode)
# The bitness cases write the real HKEY_LOCAL_MACHINE Outlook settings keys of both views.
brivon_add_gtest(common_regutil_test SOURCES test_regutil.cpp LIBS brivon_common gtest_main LOCALES
                 LOCKS office_registry)
add_dependencies(common_regutil_test regutil_child)
