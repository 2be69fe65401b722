# Outlook's events, the windows' ribbons and command bars: the connection object against the
# simulated Outlook host and the stand-in client. The program carries the add-in's own resources
# (type library and ribbon icons), as the DLL does, so that the host calls the ribbon callbacks
# by name and gets their pictures.
if(TARGET outlook_sim)
  set(_pelorin_rc ${PROJECT_BINARY_DIR}/src/addin/generated/Pelorin.rc)
  brivon_add_gtest(outlook_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_outlook_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlowHarness.cpp ${_pelorin_rc}
    LIBS outlook_sim brivon_addin GUI LOCKS outlook-events update-events clipboard TIMEOUT 600)
  set_source_files_properties(${_pelorin_rc} PROPERTIES GENERATED TRUE
    OBJECT_DEPENDS "${PROJECT_BINARY_DIR}/src/addin/generated/Pelorin.tlb")
  target_include_directories(outlook_events_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/common)
  add_dependencies(outlook_events_test DunvarMeeting brivon_addin_pictures brivon_launch_child pelorin_idl)
endif()
if(TARGET outlook_sim)
  # The add-in's own time per window opened, per Write and Send that pass, per new explorer.
  brivon_add_benchmark(outlook_events_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_events.cpp LIBS outlook_sim)
  add_dependencies(outlook_events_bench pelorin)
endif()
