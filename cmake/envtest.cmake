# The environment-mesh viewer's packages: data/envtest/<package>/<name>.gltf
# -> data-envtest/<package>/<name>.ibf and .qmmdl (bvenvmesh), the mesh
# "<package>:<name>", packed into <package>.pak (space.pak, boss_level_3.pak).
set(BV_ENVTEST_SRC ${CMAKE_SOURCE_DIR}/data/envtest)
foreach(package space boss_level_3)
  set(stage ${CMAKE_BINARY_DIR}/data-envtest/${package})
  file(GLOB sources CONFIGURE_DEPENDS ${BV_ENVTEST_SRC}/${package}/*.gltf)
  set(outputs)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    add_custom_command(OUTPUT ${stage}/${name}.ibf ${stage}/${name}.qmmdl
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
      COMMAND bvenvmesh ${src} ${stage}/${name}
      DEPENDS bvenvmesh ${src}
      COMMENT "Writing the environment mesh ${package}:${name}"
      VERBATIM)
    list(APPEND outputs ${stage}/${name}.ibf ${stage}/${name}.qmmdl)
  endforeach()
  if(outputs)
    bv_data_package(${package})
    bv_data_package_add(${package} ${stage} ${outputs})
  endif()
endforeach()
