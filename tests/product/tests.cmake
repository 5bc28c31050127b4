add_dependencies(${top}_tests Cadmira)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>" CADMIRA_EXPORTS_FILE="${CADMIRA_EXPORTS_FILE}")
# The product class itself, with its embedded trees.
target_link_libraries(${top}_tests PRIVATE cadmira_product)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_PRODUCT_TREES_DIR="${CMAKE_BINARY_DIR}/product")
# The install rule into a fresh home, checked with readelf, gdb and Ardour's scanners and plug-in
# manager. Only a plain build: a sanitizer build of the plug-in loads only into an instrumented host.
if(NOT CADMIRA_SANITIZE AND NOT CADMIRA_TSAN)
  add_test(NAME Product.InstallPutsAStrippedPluginWhereArdourFindsIt
    COMMAND "${CADMIRA_TEST_LAUNCHER}" "${CMAKE_CURRENT_LIST_DIR}/install-and-scan" "${CMAKE_BINARY_DIR}")
  set_tests_properties(Product.InstallPutsAStrippedPluginWhereArdourFindsIt PROPERTIES LABELS product)
  # A headless Ardour session per binding: export with analysis, roll, save (glibc heap checks on).
  foreach(binding VST3 VST2)
    add_test(NAME Product.AnArdourSessionExportsRollsAndSavesWith${binding}
      COMMAND "${CADMIRA_TEST_LAUNCHER}" "${CMAKE_CURRENT_LIST_DIR}/ardour-session/check" ${binding}
              "${CMAKE_BINARY_DIR}")
    set_tests_properties(Product.AnArdourSessionExportsRollsAndSavesWith${binding} PROPERTIES LABELS product)
  endforeach()
  # Two sessions export a delay whose line grows under automation: the same file, bit for bit.
  # Through VST 3 only: Ardour 7's VST 2 host answers the process level with 0 (not supported), so
  # a VST 2 plug-in cannot tell its export from playback.
  add_test(NAME Product.TwoArdourExportsOfAGrowingDelayAreTheSameWithVST3
    COMMAND "${CADMIRA_TEST_LAUNCHER}" "${CMAKE_CURRENT_LIST_DIR}/ardour-session/check-repeatable" VST3
            "${CMAKE_BINARY_DIR}")
  set_tests_properties(Product.TwoArdourExportsOfAGrowingDelayAreTheSameWithVST3 PROPERTIES
    LABELS product TIMEOUT 1200)
endif()

# The unload test is a program of its own that links nothing of the framework (only the AAX
# layer's two host-side classes and GoogleTest): the libraries Cadmira.so needs must load and
# unload with it, as in a host that uses none of them itself.
get_target_property(product_test_sources ${top}_tests SOURCES)
list(FILTER product_test_sources EXCLUDE REGEX "/tests/product/unload/")
set_target_properties(${top}_tests PROPERTIES SOURCES "${product_test_sources}")
add_executable(unload_tests "${CMAKE_CURRENT_LIST_DIR}/unload/RLibraryUnloadTest.cpp"
  "${CMAKE_SOURCE_DIR}/library/aax/AAX_CEffectParameters.cpp" "${CMAKE_SOURCE_DIR}/library/aax/AAX_CParameter.cpp")
target_include_directories(unload_tests PRIVATE "${CMAKE_SOURCE_DIR}/library")
target_link_libraries(unload_tests PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
target_link_options(unload_tests PRIVATE ${CADMIRA_PROGRAM_LINK_OPTIONS})
target_compile_definitions(unload_tests PRIVATE CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>")
add_dependencies(unload_tests Cadmira)
set_target_properties(unload_tests PROPERTIES CROSSCOMPILING_EMULATOR "${CADMIRA_TEST_LAUNCHER}")
# The folder's sanitizer options (test_environment: the suppressions of Mesa's drivers among them)
# hold for these programs too.
cadmira_discover_tests(unload_tests LABELS product PROPERTIES ${test_environment})
# The unload with the editor: a host of its own on Xvfb (Xlib, and X-Resource to count the
# server's clients), still nothing of the framework.
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres x11)
add_executable(unload_editor_tests "${CMAKE_CURRENT_LIST_DIR}/unload/RLibraryUnloadEditorTest.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/RXvfb.cpp" "${CMAKE_SOURCE_DIR}/tests/support/RTestTools.cpp")
target_include_directories(unload_editor_tests PRIVATE "${CMAKE_SOURCE_DIR}/library" "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(unload_editor_tests PRIVATE GTest::gtest GTest::gtest_main PkgConfig::XRES ${CMAKE_DL_LIBS})
target_link_options(unload_editor_tests PRIVATE ${CADMIRA_PROGRAM_LINK_OPTIONS})
target_compile_definitions(unload_editor_tests PRIVATE CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>"
  CADMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CADMIRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(unload_editor_tests Cadmira)
set_target_properties(unload_editor_tests PROPERTIES CROSSCOMPILING_EMULATOR "${CADMIRA_TEST_LAUNCHER}")
cadmira_discover_tests(unload_editor_tests LABELS product gui PROPERTIES ${test_environment})
