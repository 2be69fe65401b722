# The window layer and the coloured label (pixels read from the screen under Xvfb).
brivon_add_gtest(common_window_test SOURCES test_window.cpp test_window.rc LIBS brivon_common gtest_main GUI)
