# The simulated Outlook host: its object model on its own, and the registered add-in DLL loaded
# through the registry by the host (in-process and as the OUTLOOK.EXE program).
if(TARGET outlook_sim)
  brivon_add_gtest(host_model_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_model.cpp
    LIBS outlook_sim gtest_main)

  # Registers the DLL in the prefix and uses the product's pipe name and events. The host's
  # scripts bring up the add-in's waiting dialogs and boxes: it holds the display.
  brivon_add_gtest(host_addin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_addin.cpp
    LIBS outlook_sim brivon_addin
    LOCKS addin-registration outlook-events meetingclient-registration update-events office_registry
    TIMEOUT 600 GUI)
  add_dependencies(host_addin_test pelorin outlook_host)
  if(TARGET DunvarMeeting)
    add_dependencies(host_addin_test DunvarMeeting)
  endif()

  brivon_add_benchmark(host_connect_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_host.cpp
    LIBS outlook_sim)
  add_dependencies(host_connect_bench pelorin)
endif()
