# Build helpers: per-instruction-set compilation, embedded binary files, folder libraries.

set(CADMIRA_ISA_LEVELS generic avx2 avx512)
set(CADMIRA_ISA_NUMBER_generic 0)
set(CADMIRA_ISA_NUMBER_avx2 8)
set(CADMIRA_ISA_NUMBER_avx512 9)
# The generic body is the oracle: no contraction into fused multiply-adds, so values computed
# from the formulas reproduce bit for bit.
set(CADMIRA_ISA_FLAGS_generic -ffp-contract=off)
set(CADMIRA_ISA_FLAGS_avx2 -mavx2 -mfma)
set(CADMIRA_ISA_FLAGS_avx512 -mavx2 -mfma -mavx512f -mavx512dq -mavx512vl -mavx512bw)

# Gives each source inside a folder named generic/, avx2/ or avx512/ that level's flags.
function(cadmira_apply_isa_folder_flags)
  foreach(src IN LISTS ARGN)
    foreach(level IN LISTS CADMIRA_ISA_LEVELS)
      if(src MATCHES "/${level}/")
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${CADMIRA_ISA_FLAGS_${level}})
      endif()
    endforeach()
  endforeach()
endfunction()

# Compiles each source once per instruction set into target. Every copy is its own translation
# unit with its level's flags and the macros R_ISA_NS (generic, avx2, avx512: the namespace the
# source must put its bodies in) and R_ISA_LEVEL (0, 8, 9).
function(cadmira_add_isa_sources target)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
    string(REGEX REPLACE "\\.isa\\.cpp$" ".cpp" rel "${rel}")
    foreach(level IN LISTS CADMIRA_ISA_LEVELS)
      set(out "${CMAKE_BINARY_DIR}/isa/${level}/${rel}")
      file(CONFIGURE OUTPUT "${out}" CONTENT "#include \"${abs}\"\n" @ONLY)
      target_sources(${target} PRIVATE "${out}")
      set_property(SOURCE "${out}" TARGET_DIRECTORY ${target} APPEND PROPERTY
        COMPILE_OPTIONS ${CADMIRA_ISA_FLAGS_${level}})
      set_property(SOURCE "${out}" TARGET_DIRECTORY ${target} APPEND PROPERTY
        COMPILE_DEFINITIONS R_ISA_NS=${level} R_ISA_LEVEL=${CADMIRA_ISA_NUMBER_${level}})
      set_property(SOURCE "${out}" TARGET_DIRECTORY ${target} APPEND PROPERTY
        OBJECT_DEPENDS "${abs}")
    endforeach()
  endforeach()
endfunction()

# Adds the sources found under dir to target: *.isa.cpp once per level, the rest once.
function(cadmira_add_tree_sources target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(isa ${srcs})
  list(FILTER isa INCLUDE REGEX "\\.isa\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "\\.isa\\.cpp$")
  target_sources(${target} PRIVATE ${srcs})
  cadmira_apply_isa_folder_flags(${srcs})
  cadmira_add_isa_sources(${target} ${isa})
endfunction()

# Links binary files into target through a generated assembler file. For each file the symbols
# <symbol> and <symbol>_end (hidden) bracket its bytes; a 0 byte follows the end, so text files
# can be read as NUL-terminated. Use R_EMBEDDED_DATA(symbol) from platform/REmbeddedData.h.
# Usage: cadmira_embed_files(target symbolA fileA symbolB fileB ...)
function(cadmira_embed_files target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args symbol file)
    get_filename_component(abs "${file}" ABSOLUTE)
    set(out "${CMAKE_BINARY_DIR}/embed/${target}/${symbol}.S")
    file(CONFIGURE OUTPUT "${out}" CONTENT
"    .section .rodata.${symbol},\"a\",@progbits
    .balign 16
    .globl ${symbol}
    .hidden ${symbol}
    .type ${symbol}, @object
${symbol}:
    .incbin \"${abs}\"
    .globl ${symbol}_end
    .hidden ${symbol}_end
${symbol}_end:
    .byte 0
    .size ${symbol}, . - ${symbol}
    .section .note.GNU-stack,\"\",@progbits
" @ONLY)
    target_sources(${target} PRIVATE "${out}")
    set_property(SOURCE "${out}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS "${abs}")
  endwhile()
endfunction()

# One static library cadmira_<top> per folder library/<top> that has sources.
function(cadmira_add_folder_libraries)
  set(libs)
  foreach(top IN LISTS ARGN)
    file(GLOB_RECURSE probe CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/library/${top}/*.cpp"
      "${CMAKE_SOURCE_DIR}/library/${top}/*.c")
    if(NOT probe)
      continue()
    endif()
    add_library(cadmira_${top} STATIC)
    cadmira_add_tree_sources(cadmira_${top} "${CMAKE_SOURCE_DIR}/library/${top}")
    target_include_directories(cadmira_${top} PUBLIC "${CMAKE_SOURCE_DIR}/library")
    target_link_libraries(cadmira_${top} PUBLIC cadmira_deps)
    list(APPEND libs cadmira_${top})
  endforeach()
  set(CADMIRA_FOLDER_LIBRARIES ${libs} PARENT_SCOPE)
endfunction()

# An interface target that links the folder libraries of the given tops (those that exist) as
# one group, so references between them resolve whatever the order.
function(cadmira_add_library_group group)
  set(libs)
  foreach(top IN LISTS ARGN)
    if(TARGET cadmira_${top})
      list(APPEND libs cadmira_${top})
    endif()
  endforeach()
  string(JOIN "," joined ${libs})
  add_library(${group} INTERFACE)
  target_include_directories(${group} INTERFACE "${CMAKE_SOURCE_DIR}/library")
  target_link_libraries(${group} INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" cadmira_deps)
endfunction()
