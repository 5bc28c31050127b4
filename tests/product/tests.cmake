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
endif()
