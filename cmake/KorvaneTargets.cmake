# Shared compile settings and the test helper for Korvane's own targets.

set(KORVANE_WARNINGS
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
  -Wimplicit-fallthrough -Wnull-dereference -Wformat=2)

# lld links the sanitizer build's hundred-megabyte test programs in about a
# third of the time GNU ld takes; every configuration links with it.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KORVANE_HAVE_LLD)
if(NOT KORVANE_HAVE_LLD)
  message(FATAL_ERROR "lld is missing: run tools/install-deps.sh")
endif()
add_link_options(-fuse-ld=lld)

set(KORVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)

if(KORVANE_SANITIZE)
  # Applied to every target so that third-party code linked statically agrees.
  add_compile_options(${KORVANE_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  # Every library a fuzz target links is instrumented for coverage and checked
  # by the sanitizers; the targets themselves add -fsanitize=fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# korvane_defaults(<target>): our warnings as errors and the repository root
# as include root, so includes read "app/proxy/local_proxy.h".
function(korvane_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE ${KORVANE_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# korvane_unity(<target> [BATCH n]): the target's sources compile n to a file
# (default 16), each file #include-ing the next ones. Names at file scope must
# then be distinct across the target.
#
# In such a file g++ takes the included sources for headers, and
# -Wsubobject-linkage reports every class there with a member of a file-local
# type: the frame of each member coroutine that keeps a lambda or a helper
# from an anonymous namespace across a co_await, or a class of the file built
# on its helpers. The warning guards against a class in a header whose
# definitions in two files would differ; a class of a source file has one
# definition, which is why g++ does not report it in a file compiled on its
# own. Our headers have no anonymous namespaces, and each is still compiled
# outside a combined file by the tests that include it. So the warning is off
# only for the sources included here, between push and pop.
function(korvane_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 16)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD_CODE_BEFORE_INCLUDE "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wsubobject-linkage\""
      UNITY_BUILD_CODE_AFTER_INCLUDE "#pragma GCC diagnostic pop")
  endif()
endfunction()

# korvane_test(<name> SOURCES ... [LIBS ...] [INTEGRATION] [GUI|WIDGETS] [UNITY] [TIMEOUT s] [COST s])
# One GoogleTest program, registered case by case with CTest. INTEGRATION
# marks tests that start outside programs (label "integration"); GUI runs
# them under a QGuiApplication, WIDGETS under a QApplication, instead of a
# QCoreApplication. LOCK names a resource that its cases take one at a time.
# UNITY compiles the sources sixteen to a file: a test spends about half its
# compile time parsing the same headers (GoogleTest, Qt, QCoro), so names at
# file scope must then be distinct across the program's tests. COST is about
# how long its longest cases take, in seconds: ctest starts the dearest cases
# first, and a clean tree has no timings of its own to go by, so a long case
# left for the end would run alone while the other cores idle.
function(korvane_test name)
  if(NOT KORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "INTEGRATION;GUI;WIDGETS;UNITY" "TIMEOUT;LOCK;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels unit)
  if(T_INTEGRATION)
    set(labels integration)
  endif()
  set(main korvane_test_main)
  if(T_GUI)
    set(main korvane_gui_test_main)
  elseif(T_WIDGETS)
    set(main korvane_widgets_test_main)
  endif()
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  add_executable(${name} ${T_SOURCES})
  korvane_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest ${main})
  if(T_UNITY)
    korvane_unity(${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ${lock} ${cost}
    ENVIRONMENT "${KORVANE_TEST_ENV}")
endfunction()
