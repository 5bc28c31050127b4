# Run by `cmake --install`: installs a stripped copy of Cadmira.so as the VST 3 bundle and as the
# VST 2 library, and its debug information once, in a file of its own that both copies name
# (gnu-debuglink, so gdb finds it beside the VST 2 copy), and under the library's build id in
# that folder's .build-id tree (so gdb finds it for both copies once the folder is one of its
# debug-file directories). Given by the install rule: CADMIRA_LIBRARY, CADMIRA_OBJCOPY,
# CADMIRA_READELF and the three folders (relative ones lie below the prefix).
# A prefix of "~" (the default) or one starting with "~/" is the installing user's home.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "~" OR prefix MATCHES "^~/")
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "HOME is not set: give the folder to install below with --prefix")
  endif()
  string(REGEX REPLACE "^~" "$ENV{HOME}" prefix "${prefix}")
endif()

function(cadmira_install_folder out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "$ENV{DESTDIR}${dir}" PARENT_SCOPE)
  else()
    set(${out} "$ENV{DESTDIR}${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

cadmira_install_folder(vst3_dir "${CADMIRA_VST3_DIR}")
cadmira_install_folder(vst2_dir "${CADMIRA_VST2_DIR}")
cadmira_install_folder(debug_dir "${CADMIRA_DEBUG_DIR}")
set(bundle_binary "${vst3_dir}/Cadmira.vst3/Contents/x86_64-linux/Cadmira.so")
set(vst2_binary "${vst2_dir}/Cadmira.so")
set(debug_file "${debug_dir}/Cadmira.so.debug")

function(cadmira_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${errors}")
  endif()
endfunction()

get_filename_component(bundle_folder "${bundle_binary}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_dir}" "${vst2_dir}" "${bundle_folder}")

# Each file is written beside its place and renamed into it, so a failed install never leaves a
# host half a library.
message(STATUS "Installing: ${debug_file}")
cadmira_run("${CADMIRA_OBJCOPY}" --only-keep-debug --compress-debug-sections=zlib "${CADMIRA_LIBRARY}"
            "${debug_file}.part")
file(RENAME "${debug_file}.part" "${debug_file}")

# The link names the debug file and carries its checksum; objcopy reads it for that.
message(STATUS "Installing: ${vst2_binary}")
cadmira_run("${CADMIRA_OBJCOPY}" --strip-debug --strip-unneeded "--add-gnu-debuglink=${debug_file}"
            "${CADMIRA_LIBRARY}" "${vst2_binary}.part")
file(RENAME "${vst2_binary}.part" "${vst2_binary}")

message(STATUS "Installing: ${bundle_binary}")
file(COPY_FILE "${vst2_binary}" "${bundle_binary}.part")
file(RENAME "${bundle_binary}.part" "${bundle_binary}")

list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${debug_file}" "${vst2_binary}" "${bundle_binary}")

execute_process(COMMAND "${CADMIRA_READELF}" -n "${CADMIRA_LIBRARY}" OUTPUT_VARIABLE notes RESULT_VARIABLE result)
if(result EQUAL 0 AND notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  set(id_link "${debug_dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(id_folder "${id_link}" DIRECTORY)
  file(MAKE_DIRECTORY "${id_folder}")
  file(REMOVE "${id_link}")
  message(STATUS "Installing: ${id_link}")
  file(CREATE_LINK "../../Cadmira.so.debug" "${id_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${id_link}")
endif()
