# The meeting-client protocol: codec, message manager, and the tests across processes with the
# stand-in meeting client.
brivon_add_gtest(ipc_msgcodec_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_msgcodec.cpp
  LIBS brivon_ipc gtest_main LOCALES)
brivon_add_gtest(ipc_msgmanager_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_msgmanager.cpp
  LIBS brivon_ipc gtest_main TIMEOUT 120)
# Talks to the stand-in client over the product's pipe name with the registration in a sandbox.
brivon_add_gtest(ipc_meetingclient_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meetingclient.cpp
  LIBS brivon_ipc gtest_main LOCKS meetingclient-registration TIMEOUT 240)
if(TARGET DunvarMeeting)
  add_dependencies(ipc_meetingclient_test DunvarMeeting)
endif()
brivon_add_benchmark(bench_ipc_roundtrip SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ipc.cpp LIBS brivon_ipc)
