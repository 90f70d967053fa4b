# Kalvex.dll for 32-bit Windows: cross-built with mingw-w64 as a project of its own and tested
# under Wine by scripts/test-windows-dll.sh, which skips when this machine cannot do either.
find_program(KALVEX_MINGW_CXX i686-w64-mingw32-g++-posix)
set(kalvex_win32_dir ${CMAKE_BINARY_DIR}/kalvex-win32)
if(KALVEX_MINGW_CXX)
  include(ExternalProject)
  ExternalProject_Add(kalvex_win32
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${kalvex_win32_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${kalvex_win32_dir}/Kalvex.dll ${kalvex_win32_dir}/kalvex_dll_test.exe
  )
endif()
add_test(NAME kalvex_windows_dll COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-windows-dll.sh ${kalvex_win32_dir})
set_tests_properties(kalvex_windows_dll PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
