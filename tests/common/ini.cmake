# INI file class: runs in both locales (new files are ANSI; UTF-16 files keep any text).
brivon_add_gtest(common_ini_test SOURCES test_ini.cpp LIBS brivon_common gtest_main LOCALES)
