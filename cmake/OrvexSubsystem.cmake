# orvex_subsystem(<name> [DEPS targets...] [WINDOW_DEPS targets...])
#
# Every subsystem folder src/<name>/ builds two static libraries:
#   orvex_<name>         its pure core: the *.cpp files directly in the folder (Qt Core at most,
#                        plus the platform libraries named in DEPS);
#   orvex_<name>_window  its windows: the *.cpp files in src/<name>/window/, if any (Qt Widgets).
# Both have ALIAS names Orvex::<name> and Orvex::<name>_window.
function(orvex_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;WINDOW_DEPS" ${ARGN})
  file(GLOB core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER core_sources INCLUDE REGEX "\\.(cpp|h)$")
  set(has_cpp FALSE)
  foreach(f IN LISTS core_sources)
    if(f MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(orvex_${name} STATIC ${core_sources})
    target_include_directories(orvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvex_${name} PUBLIC Qt6::Core ${ARG_DEPS} PRIVATE orvex_warnings)
  else()
    # A subsystem that has no core yet (or only headers) still gives its users the include path.
    add_library(orvex_${name} INTERFACE)
    target_include_directories(orvex_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvex_${name} INTERFACE Qt6::Core ${ARG_DEPS})
  endif()
  add_library(Orvex::${name} ALIAS orvex_${name})

  file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/window/*.h)
  if(window_sources)
    add_library(orvex_${name}_window STATIC ${window_sources})
    add_library(Orvex::${name}_window ALIAS orvex_${name}_window)
    target_link_libraries(orvex_${name}_window PUBLIC orvex_${name} Qt6::Widgets ${ARG_WINDOW_DEPS}
                          PRIVATE orvex_warnings)
  endif()
endfunction()

# orvex_test_suite(<name> [DIR dir] LIBS targets...): tests/<dir or name>/*.cpp become one GoogleTest executable
# orvex_<name>_tests; each test case is registered with CTest. GUI tests run offscreen.
function(orvex_test_suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT;DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "^Orvex::" AND NOT TARGET ${lib})
      return()  # the subsystem has no such library yet
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("thread" IN_LIST ORVEX_SANITIZE)
    # The sanitizer finds these by name at start-up: they must be in the executable itself.
    list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/tsan_defaults.cpp)
  endif()
  add_executable(orvex_${name}_tests ${sources})
  target_link_libraries(orvex_${name}_tests PRIVATE ${ARG_LIBS} orvex_test_support
                        GTest::gtest GTest::gmock orvex_warnings)
  gtest_discover_tests(orvex_${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
