# The account settings store.
brivon_add_gtest(common_account_test SOURCES test_account.cpp LIBS brivon_common gtest_main LOCALES)
