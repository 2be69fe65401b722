# The add-in module: registration through regsvr32, the COM object as Outlook sees it, the
# connection's life against a scripted Outlook object model, the registry script runner and the
# late-binding layer.
if(BRIVON_64)
  set(_pelorin_dll Pelorin64.dll)
else()
  set(_pelorin_dll Pelorin.dll)
endif()

# Also in the Chinese pass: a DLL in a Chinese folder registers and loads from there.
brivon_add_gtest(addin_registration_test SOURCES test_registration.cpp LIBS gtest_main LOCALES
                 LOCKS addin-registration)
target_compile_definitions(addin_registration_test PRIVATE PELORIN_DLL=L"${_pelorin_dll}")
add_dependencies(addin_registration_test pelorin)

brivon_add_gtest(addin_com_test SOURCES test_com.cpp LIBS brivon_addin gtest_main)
target_compile_definitions(addin_com_test PRIVATE PELORIN_DLL=L"${_pelorin_dll}")
add_dependencies(addin_com_test pelorin)
# The add-in's entry point in a module whose static initialisation fails.
add_library(addin_initfail SHARED ${CMAKE_SOURCE_DIR}/src/addin/DllMain.cpp ${CMAKE_CURRENT_LIST_DIR}/init_fail.cpp)
target_link_libraries(addin_initfail PRIVATE brivon_addin)
set_target_properties(addin_initfail PROPERTIES PREFIX "")
add_dependencies(addin_com_test addin_initfail)

brivon_add_gtest(addin_registrar_test SOURCES test_registrar.cpp LIBS brivon_addin gtest_main)


# The stand-in Outlook's main window is on the display: it holds the display.
brivon_add_gtest(addin_connect_test SOURCES test_connect.cpp fake_outlook.cpp LIBS brivon_addin pugixml gtest_main
                 LOCKS update-events meetingclient-registration outlook-events TIMEOUT 600 GUI)

brivon_add_gtest(addin_interop_test SOURCES test_interop.cpp fake_outlook.cpp LIBS brivon_addin gtest_main)
