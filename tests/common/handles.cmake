# Owning wrappers for handles, keys and COM pointers.
brivon_add_gtest(common_handles_test SOURCES test_handles.cpp LIBS brivon_common gtest_main)
