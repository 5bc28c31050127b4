# The command-line tools as a user runs them: the built cadmira-host on the built plug-in, and
# cadmira-rbx on the product's trees and on states the host saves.
add_dependencies(${top}_tests Cadmira cadmira-host cadmira-rbx cadmira_product_trees)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_HOST_PATH="$<TARGET_FILE:cadmira-host>" CADMIRA_RBX_PATH="$<TARGET_FILE:cadmira-rbx>"
  CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>" CADMIRA_VST3_BUNDLE="${CADMIRA_VST3_BUNDLE}"
  CADMIRA_PRODUCT_TREES_DIR="${CMAKE_BINARY_DIR}/product")
# The README's commands, run from the README's own text (tests/tools/run-readme-commands). Only a
# plain build: they load the plug-in into programs built without the sanitizers' run-times too.
if(NOT CADMIRA_SANITIZE AND NOT CADMIRA_TSAN)
  add_test(NAME Tools.TheReadmesCommandsRun
    COMMAND "${CADMIRA_TEST_LAUNCHER}" "${CMAKE_CURRENT_LIST_DIR}/run-readme-commands"
            "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
  set_tests_properties(Tools.TheReadmesCommandsRun PROPERTIES LABELS tools TIMEOUT 600)
endif()
