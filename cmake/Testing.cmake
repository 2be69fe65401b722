# Tests are Windows programs; ctest runs each through wine inside the harness
# (tests/harness/run-all.sh), which owns the prefix, the wineserver and the display.
enable_testing()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/harness/wine-run")

# Windows form of a Linux path as Wine sees it (drive Z: is the Linux root).
function(brivon_wine_path out path)
  string(REPLACE "/" "\\\\" _p "${path}")
  set(${out} "Z:${_p}" PARENT_SCOPE)
endfunction()
brivon_wine_path(BRIVON_FIXTURES_WIN "${CMAKE_SOURCE_DIR}/tests/fixtures")

# brivon_add_gtest(<name> SOURCES ... [LIBS ...] [LOCALES] [LOCKS res...] [TIMEOUT s] [GUI])
#  GUI:     a test with windows on the harness's display (takes the lock "display").
#  LOCALES: the test runs twice, in the default locale and under LC_ALL=zh_CN.UTF-8
#           (code page 936, UI language 2052).
#  LOCKS:   shared state the test touches; tests naming the same lock never run together.
function(brivon_add_gtest name)
  cmake_parse_arguments(T "LOCALES;GUI" "TIMEOUT" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} brivon_testsupport gmock gtest)
  if(T_GUI)
    target_link_options(${name} PRIVATE -mwindows -mconsole)
    # Tests that show windows and read the screen's pixels never run together.
    list(APPEND T_LOCKS display)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_variants default)
  if(T_LOCALES)
    list(APPEND _variants zh)
  endif()
  foreach(v ${_variants})
    set(tname ${name})
    set(env "BRIVON_TEST_LOCALE=${v}")
    if(v STREQUAL "zh")
      set(tname ${name}.zh_CN)
      list(APPEND env "LC_ALL=zh_CN.UTF-8")
    endif()
    add_test(NAME ${tname} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${tname} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(T_LOCKS)
      set_tests_properties(${tname} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
  endforeach()
endfunction()

# brivon_add_benchmark(<name> SOURCES ... [LIBS ...]): a program that measures and prints its
# figures; not part of `make test`. Run with `make bench` (ctest -C bench -L bench).
function(brivon_add_benchmark name)
  cmake_parse_arguments(B "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} brivon_testsupport)
  if(NOT B_TIMEOUT)
    set(B_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} CONFIGURATIONS bench)
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT ${B_TIMEOUT} RUN_SERIAL TRUE)
endfunction()
