# Every dependency is a Debian package (scripts/install-deps); nothing is downloaded here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)

if(KORVO_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(KORVO_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
