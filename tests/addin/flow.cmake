# The meeting workflow: results, requests, the client's start, the waiting dialog, and the flows
# against the simulated Outlook and the stand-in meeting client.
brivon_add_gtest(meeting_results_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_results.cpp
  LIBS brivon_addin gtest_main LOCALES)
brivon_add_gtest(meeting_requests_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_requests.cpp
  LIBS brivon_addin gtest_main LOCALES)
brivon_add_gtest(meeting_client_start_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_client_start.cpp
  LIBS brivon_addin gtest_main)
brivon_add_gtest(waiting_dialog_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_velmar_loading.cpp
  LIBS brivon_addin_dialogs brivon_testdialogs gtest_main GUI)
add_dependencies(waiting_dialog_test brivon_addin_pictures)
if(TARGET outlook_sim)
  # The waits with the I/O thread's moments played by a hook of the manager. Its waiting
  # dialogs are on the display: it holds the display.
  brivon_add_gtest(request_waits_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_request_waits.cpp
    LIBS outlook_sim brivon_addin GUI)
  add_dependencies(request_waits_test brivon_addin_pictures)

  # The connection object against the simulated Outlook and the stand-in client (a process of
  # its own on a channel of the test's); the restart and running events are the product's. Its
  # boxes are topmost and its waiting dialogs come and go: it holds the display. Its flows paste
  # invitations through the machine's clipboard: it holds the clipboard too.
  brivon_add_gtest(meeting_flows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_flows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlowHarness.cpp
    LIBS outlook_sim brivon_addin GUI LOCKS outlook-events update-events clipboard TIMEOUT 600)
  target_include_directories(meeting_flows_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(meeting_flows_test DunvarMeeting brivon_addin_pictures)

  brivon_add_benchmark(flow_wait_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlowHarness.cpp LIBS outlook_sim brivon_addin gtest)
  target_include_directories(flow_wait_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_dependencies(flow_wait_bench DunvarMeeting brivon_addin_pictures)
endif()
