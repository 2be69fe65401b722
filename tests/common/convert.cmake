# Conversions, meeting times, command-bar pictures and the small helpers of Utility.
brivon_add_gtest(common_convert_test SOURCES test_convert.cpp LIBS brivon_common gtest_main LOCALES)
