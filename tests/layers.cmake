# The library's folders stand in layers, each built only on those below it:
#   core < layout < encoder < picture < frontend < runtime < control
# (picture: colours, pictures and their files; frontend: the request layer
# of the command line, the service and Python; runtime: the control's host).
# A file of a layer (its sources and its headers under include/kestrin/ and
# internal/kestrin/) that includes a header of a layer above it fails this
# check, with the line.  So does a file of the writers, of the Python
# module or of the C API (capi/) that includes the control's or its host's
# headers: those link kestrin::picture, not the control.
#   cmake -DSOURCE_DIR=<tree> -P layers.cmake
set(layers core layout encoder picture frontend runtime control)
set(faults "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET layers ${i} layer)
  set(above "")
  math(EXPR next "${i} + 1")
  if(next LESS_EQUAL last)
    foreach(j RANGE ${next} ${last})
      list(GET layers ${j} higher)
      list(APPEND above ${higher})
    endforeach()
  endif()
  list(APPEND above apps)
  list(JOIN above "|" above_re)
  file(GLOB_RECURSE files
    ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h
    ${SOURCE_DIR}/include/kestrin/${layer}/*.h ${SOURCE_DIR}/internal/kestrin/${layer}/*.h)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"(kestrin/|\\.\\./)(${above_re})/")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        string(STRIP "${line}" line)
        string(APPEND faults "  ${rel} (${layer}): ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE files
  ${SOURCE_DIR}/apps/writers/*.cpp ${SOURCE_DIR}/apps/writers/*.h
  ${SOURCE_DIR}/python/src/*.cpp ${SOURCE_DIR}/python/src/*.h
  ${SOURCE_DIR}/capi/*.cpp ${SOURCE_DIR}/capi/*.h ${SOURCE_DIR}/include/kestrin/kestrin_c.h)
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"kestrin/(runtime|control)/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    string(STRIP "${line}" line)
    string(APPEND faults "  ${rel} (writers, Python, C API): ${line}\n")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the layer order core < layout < encoder < picture < frontend < runtime < control:\n${faults}")
endif()
