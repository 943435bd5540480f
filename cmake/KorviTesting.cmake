# korvi_add_test(NAME name SOURCES ... LIBS ... LABELS unit|ui|e2e [sanitized] [NEEDS_DEVSERVER])
# One QtTest executable per test, run headless by CTest. The label
# "sanitized" marks the set the sanitizer build runs (the "asan" presets).
function(korvi_add_test)
  cmake_parse_arguments(T "NEEDS_DEVSERVER" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test korvi_test_support ${T_LIBS} korvi_compile_options)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # Printing, the catalogue import and Bluetooth LE printers load the extras
  # module from data/ beside the executable, as the program does.
  add_dependencies(${T_NAME} extras)
  set(_labels ${T_LABELS})
  set(_env "QT_QPA_PLATFORM=offscreen")
  if(T_NEEDS_DEVSERVER)
    add_dependencies(${T_NAME} korvi-devserver)
    list(APPEND _env "KORVI_DEVSERVER=$<TARGET_FILE:korvi-devserver>")
  endif()
  # A suite that skips as a whole (QSKIP in initTestCase: no cupsd, not
  # root) shows as "Not Run", not as passed; one skipped case among passing
  # ones does not.
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${_labels}"
    ENVIRONMENT "${_env}"
    SKIP_REGULAR_EXPRESSION "Totals: 0 passed, 0 failed, [1-9][0-9]* skipped"
    TIMEOUT 300)
endfunction()
