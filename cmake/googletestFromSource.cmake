# GoogleTest for a cross build. Debian packages GoogleTest only for the host,
# but ships its sources (package googletest, /usr/src/googletest): configure
# compiles and installs them once into the build tree with the same
# toolchain, and find_package(GTest) then finds that copy. Nothing is
# downloaded.
set(KT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(kt_gtest_build ${CMAKE_BINARY_DIR}/_googletest/build)
set(kt_gtest_prefix ${CMAKE_BINARY_DIR}/_googletest/install)

if(NOT EXISTS ${kt_gtest_prefix}/lib/cmake/GTest/GTestConfig.cmake)
  if(NOT EXISTS ${KT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${KT_GOOGLETEST_SOURCE}: run scripts/setup.sh --windows")
  endif()
  message(STATUS "Compiling GoogleTest from ${KT_GOOGLETEST_SOURCE} for the cross build")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${KT_GOOGLETEST_SOURCE} -B ${kt_gtest_build} -G ${CMAKE_GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${kt_gtest_prefix}
            -DCMAKE_CROSSCOMPILING_EMULATOR=
    OUTPUT_QUIET
    RESULT_VARIABLE kt_gtest_result)
  if(kt_gtest_result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${kt_gtest_build} --target install
                    OUTPUT_QUIET RESULT_VARIABLE kt_gtest_result)
  endif()
  if(NOT kt_gtest_result EQUAL 0)
    message(FATAL_ERROR "Compiling GoogleTest for the cross build failed (see ${kt_gtest_build})")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${kt_gtest_prefix})
set(GTest_DIR ${kt_gtest_prefix}/lib/cmake/GTest)
