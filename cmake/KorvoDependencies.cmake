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

# The 3-D view: Ogre 1.12 (targets are not namespaced) and OIS through pkg-config.
find_package(OGRE 1.12 REQUIRED COMPONENTS Bites Overlay RTShaderSystem CONFIG)
pkg_check_modules(OIS REQUIRED IMPORTED_TARGET OIS)

# Time integration with SUNDIALS 6.4. The engine links CVODES, never CVODE: the two export
# the same symbol names.
find_package(SUNDIALS 6.4 REQUIRED CONFIG COMPONENTS cvodes arkode nvecserial sunmatrixdense
    sunmatrixsparse sunlinsoldense sunlinsolspgmr sunnonlinsolnewton sunnonlinsolfixedpoint)

# The FMU packer writes, and the FMU tests unpack, zip archives.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
