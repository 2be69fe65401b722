# Tests of the IPC message library (message format, I/O thread, pipe channel, endpoint).
brivon_add_gtest(ipc_message_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipc_message.cpp LIBS brivon_ipc gtest_main)
brivon_add_gtest(ipc_thread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipc_thread.cpp LIBS brivon_ipc gtest_main)
brivon_add_gtest(ipc_channel_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipc_channel.cpp LIBS brivon_ipc gtest_main)
brivon_add_gtest(ipc_endpoint_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipc_endpoint.cpp LIBS brivon_ipc gtest_main)
