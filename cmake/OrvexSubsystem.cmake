# orvex_library(<name> DIR <folder under src/> [RECURSE] [EXCLUDE folder] [DEPS targets...])
#
# One static library per layer (or part of a layer): every *.cpp and *.h in src/<folder>/ (and
# its subfolders with RECURSE, but for the subfolder EXCLUDE, such as a program's main/). ALIAS name Orvex::<name>. Includes are written from src/, as in
# "domain/keyer/paddle_keyer.h", so a file's include lines show which layer it leans on; the
# include-rule test keeps those arrows pointing down.
function(orvex_library name)
  cmake_parse_arguments(ARG "RECURSE" "DIR;EXCLUDE" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${ARG_DIR})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  endif()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/${ARG_EXCLUDE}/")
  endif()
  add_library(orvex_${name} STATIC ${sources})
  add_library(Orvex::${name} ALIAS orvex_${name})
  target_include_directories(orvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvex_${name} PUBLIC Qt6::Core ${ARG_DEPS} PRIVATE orvex_warnings)
endfunction()

# orvex_test_suite(<name> DIR <folder under tests/> [GUI] [TIMEOUT s] LIBS targets...):
# tests/<folder>/*.cpp become one GoogleTest executable orvex_<name>_tests, with the shared
# test main (a QCoreApplication, or a QApplication with GUI); each test case is registered with
# CTest. GUI tests run offscreen. SERIAL runs each of the suite's tests alone: a test that judges
# a sound server's timing to the sample measures the machine's load, not Orvex, when the rest of
# the suite shares the CPUs with it.
function(orvex_test_suite name)
  cmake_parse_arguments(ARG "GUI;SERIAL" "TIMEOUT;DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ARG_GUI)
    set(test_main orvex_test_main_gui)
  else()
    set(test_main orvex_test_main_core)
  endif()
  add_executable(orvex_${name}_tests ${sources})
  target_link_libraries(orvex_${name}_tests PRIVATE ${ARG_LIBS} ${test_main} orvex_test_support
                        GTest::gtest GTest::gmock orvex_warnings)
  set(serial)
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(orvex_${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name}
               ENVIRONMENT QT_QPA_PLATFORM=offscreen ${serial})
endfunction()
