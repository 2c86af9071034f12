# ORVEX_SANITIZE="address;undefined" or "thread" builds every target with those sanitizers.
if(ORVEX_SANITIZE)
  foreach(san IN LISTS ORVEX_SANITIZE)
    if(NOT san MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${san}'")
    endif()
  endforeach()
  list(JOIN ORVEX_SANITIZE "," _orvex_san)
  add_compile_options(-fsanitize=${_orvex_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_orvex_san})
  message(STATUS "Sanitizers: ${_orvex_san}")
endif()

# A thread-sanitizer build gives every executable (the programs, the tests, the helpers the tests
# start, the benchmarks) the sanitizer defaults of cmake/tsan_defaults.cpp: the sanitizer looks
# them up by name at start-up, in the executable itself, and a child program started by a test
# gets no environment of ours. Added once every directory is read, so that no executable, present
# or future, has to ask for it.
if("thread" IN_LIST ORVEX_SANITIZE)
  add_library(orvex_tsan_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/tsan_defaults.cpp)
  set_target_properties(orvex_tsan_defaults PROPERTIES AUTOMOC OFF)

  function(_orvex_tsan_defaults_into_executables dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:orvex_tsan_defaults>)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
      _orvex_tsan_defaults_into_executables(${subdir})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                 CALL _orvex_tsan_defaults_into_executables ${CMAKE_SOURCE_DIR})
endif()
