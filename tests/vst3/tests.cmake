# The binding creates its instances through the product's creation, so the tests link the
# product class (and run in the plug-in tests' sandbox); the real host's scanner runs on the
# built bundle.
target_link_libraries(vst3_tests PRIVATE cadmira_product)
target_sources(vst3_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/plugin/RPluginTestEnvironment.cpp")
add_dependencies(vst3_tests Cadmira cadmira-host)
target_compile_definitions(vst3_tests PRIVATE
  CADMIRA_VST3_BUNDLE="${CADMIRA_VST3_BUNDLE}" CADMIRA_HOST_PATH="$<TARGET_FILE:cadmira-host>")
# Only a plain build: a sanitizer build of the plug-in cannot load into a host built without
# the sanitizer's run-time.
if(NOT CADMIRA_SANITIZE AND NOT CADMIRA_TSAN)
  add_test(NAME VST3.ArdourScannerReadsTheBundle
    COMMAND "${CADMIRA_TEST_LAUNCHER}" "${CMAKE_CURRENT_LIST_DIR}/scan-with-ardour" "${CADMIRA_VST3_BUNDLE}")
  set_tests_properties(VST3.ArdourScannerReadsTheBundle PROPERTIES LABELS vst3)
endif()
