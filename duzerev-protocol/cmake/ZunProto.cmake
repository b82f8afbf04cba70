# zun_proto_generate(OUT_VAR var OUT_DIR dir PROTOS a.proto ... IMPORT_DIRS dir ...
#                    [CPP]): runs protoc over the given files (named relative to the first
# import dir). Without CPP our plugin writes <OUT_DIR>/duzerev_protocol/<stem>.h/.cpp;
# with CPP protoc's own C++ generator writes <OUT_DIR>/<stem>.pb.h/.pb.cc (tests and
# benchmarks only). The generated sources are appended to var.
function(zun_proto_generate)
  cmake_parse_arguments(G "CPP" "OUT_VAR;OUT_DIR" "PROTOS;IMPORT_DIRS" ${ARGN})
  set(includes)
  set(first_dir)
  foreach(dir ${G_IMPORT_DIRS})
    list(APPEND includes -I${dir})
    if(NOT first_dir)
      set(first_dir ${dir})
    endif()
  endforeach()
  list(APPEND includes -I${Protobuf_INCLUDE_DIR})
  set(sources ${${G_OUT_VAR}})
  foreach(proto ${G_PROTOS})
    get_filename_component(stem ${proto} NAME_WE)
    if(G_CPP)
      set(outdir ${G_OUT_DIR})
      set(outputs ${outdir}/${stem}.pb.h ${outdir}/${stem}.pb.cc)
      set(gen --cpp_out=${outdir})
      set(tool_dep)
    else()
      set(outdir ${G_OUT_DIR}/duzerev_protocol)
      set(outputs ${outdir}/${stem}.h ${outdir}/${stem}.cpp)
      set(gen --plugin=protoc-gen-zun=$<TARGET_FILE:protoc-gen-zun>
              --zun_out=package=duzerev,namespace=zun.duzerev.proto,prefix=duzerev_protocol:${outdir})
      set(tool_dep protoc-gen-zun)
    endif()
    set(all_protos)
    foreach(dir ${G_IMPORT_DIRS})
      file(GLOB dir_protos ${dir}/*.proto)
      list(APPEND all_protos ${dir_protos})
    endforeach()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND protobuf::protoc ${gen} ${includes} ${proto}
      DEPENDS ${tool_dep} ${all_protos}
      WORKING_DIRECTORY ${first_dir}
      COMMENT "protoc ${proto}"
      VERBATIM)
    list(APPEND sources ${outputs})
  endforeach()
  set(${G_OUT_VAR} ${sources} PARENT_SCOPE)
endfunction()
