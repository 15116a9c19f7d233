# CTest's guard on each suite's process, read by CTest when it runs the tests:
# 30 minutes, stretched by ENGINE_TEST_TIME_FACTOR as HangGuard.h stretches the
# tests' own guards (a whole number from 1 up; anything else reads as 1).
set(engine_time_factor "$ENV{ENGINE_TEST_TIME_FACTOR}")
if(NOT engine_time_factor MATCHES "^[0-9]+$" OR engine_time_factor LESS 1 OR engine_time_factor GREATER 1000)
  set(engine_time_factor 1)
endif()
math(EXPR engine_suite_guard "1800 * ${engine_time_factor}")
