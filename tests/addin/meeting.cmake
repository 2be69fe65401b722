# The meeting data of an appointment, its checks and boxes, the time texts in several zones, the
# appointment properties and the invitation body, against the simulated Outlook and Word, and
# the box watcher the meeting tests use.
if(TARGET outlook_sim)
  # Boxes are topmost: they must not cover the windows of tests that read the screen.
  brivon_add_gtest(box_watcher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_box_watcher.cpp
    LIBS outlook_sim brivon_addin_dialogs gtest_main GUI)
  brivon_add_gtest(host_word_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_word.cpp
    LIBS outlook_sim gtest_main)
  brivon_add_gtest(meeting_checks_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_checks.cpp
    LIBS outlook_sim brivon_addin gtest_main GUI)
  brivon_add_gtest(meeting_data_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_data.cpp
    LIBS outlook_sim brivon_addin gtest_main)

  brivon_add_gtest(meeting_props_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_meeting_props.cpp
    LIBS outlook_sim brivon_addin gtest_main)
  # The clipboard is the machine's: body tests never run beside each other.
  brivon_add_gtest(invitation_body_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_invitation_body.cpp
    LIBS outlook_sim brivon_addin gtest_main LOCKS clipboard)

  # The time texts: one fresh process per zone, TZ set for it alone.
  add_executable(meeting_time_test ${CMAKE_CURRENT_LIST_DIR}/test_meeting_time.cpp)
  target_link_libraries(meeting_time_test PRIVATE outlook_sim brivon_addin brivon_testsupport gmock gtest)
  foreach(zone Asia/Shanghai UTC Africa/Lagos Asia/Kolkata Asia/Kathmandu America/St_Johns)
    string(REPLACE "/" "_" _zone_name ${zone})
    add_test(NAME meeting_time_test.${_zone_name} COMMAND meeting_time_test --gtest_color=no)
    set_tests_properties(meeting_time_test.${_zone_name} PROPERTIES
      ENVIRONMENT "BRIVON_TEST_LOCALE=default;TZ=${zone};BRIVON_TEST_ZONE=${zone}" TIMEOUT 300)
  endforeach()
endif()
