# The add-in's dialogs, picture buttons and bitmap drawing. The dialog tests read pixels from
# the shared display: they hold the "display" lock so that parallel tests' windows do not
# cover them.
brivon_add_gtest(addin_bitmapdraw_test SOURCES test_bitmapdraw.cpp LIBS brivon_addin_dialogs gtest_main GUI)
brivon_add_gtest(addin_dialogs_test SOURCES test_dialogs.cpp
  LIBS brivon_addin_dialogs brivon_testdialogs gtest_main GUI LOCALES LOCKS display)
brivon_add_gtest(addin_dialogs_defaults_test SOURCES test_dialogs_defaults.cpp
  LIBS brivon_addin_dialogs brivon_testdialogs gtest_main GUI LOCALES LOCKS display)
add_dependencies(addin_dialogs_test brivon_addin_pictures)
# The DLL carries the templates and has its pictures beside it.
brivon_add_gtest(addin_dialogs_module_test SOURCES test_dialogs_module.cpp LIBS gtest_main)
add_dependencies(addin_dialogs_module_test pelorin brivon_addin_pictures)

# scripts/dialog-screenshots.sh runs this to save a picture of each dialog.
add_executable(addin_dialog_shots shots.cpp)
target_link_libraries(addin_dialog_shots PRIVATE brivon_addin_dialogs brivon_testdialogs)
target_link_options(addin_dialog_shots PRIVATE -municode -mwindows -mconsole)
