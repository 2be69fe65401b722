# Language texts and the library's message-box policy.
brivon_add_gtest(common_lang_test SOURCES test_lang.cpp LIBS brivon_common gtest_main LOCALES)
