# Installs the built tree into a scratch prefix, then configures, builds and
# runs the consumer project against it.
# Inputs: BUILD_DIR, SOURCE_DIR, TREE_DIR (the project's sources), WORK_DIR,
# SANITIZE (the library was built with the sanitizers, so the consumer links
# their runtimes too).
include(${CMAKE_CURRENT_LIST_DIR}/../install/fresh_prefix.cmake)
# The headers under internal/ stay out of the install.
file(GLOB_RECURSE internal RELATIVE "${TREE_DIR}/internal" "${TREE_DIR}/internal/*.h")
foreach(header IN LISTS internal)
  file(GLOB_RECURSE installed "${WORK_DIR}/prefix/*/${header}")
  if(installed)
    message(FATAL_ERROR "a header of internal/ is installed: ${installed}")
  endif()
endforeach()
set(flags "")
if(SANITIZE)
  set(flags "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
                        "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" ${flags} RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/build" RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()
execute_process(COMMAND "${WORK_DIR}/build/consumer" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc)
  message(FATAL_ERROR "the consumer failed: ${rc} ${out}")
endif()

# The same program built with pkg-config's flags alone: the .pc file must
# point into the prefix the package was installed to, wherever that is.
if(NOT SANITIZE)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  file(GLOB_RECURSE pc_files "${WORK_DIR}/prefix/*/kestrin.pc")
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  execute_process(COMMAND env "PKG_CONFIG_PATH=${pc_dir}" "${PKG_CONFIG}" --cflags --libs kestrin
                  RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc)
    message(FATAL_ERROR "pkg-config kestrin failed: ${rc}")
  endif()
  string(FIND "${pc_flags}" "${WORK_DIR}/prefix/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config gives flags outside the prefix: ${pc_flags}")
  endif()
  separate_arguments(pc_list UNIX_COMMAND "${pc_flags}")
  execute_process(COMMAND c++ "${SOURCE_DIR}/main.cpp" -o "${WORK_DIR}/consumer-pc" ${pc_list}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "building the consumer with pkg-config's flags failed: ${err}")
  endif()
  execute_process(COMMAND "${WORK_DIR}/consumer-pc" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "the pkg-config consumer failed: ${rc}")
  endif()
endif()
