# The Linux build: the core, the application on the in-memory backend, the Qt program.
configure host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPSTOCK_WERROR=ON -DCLIPSTOCK_BACKENDS="$HOST_BACKENDS"
build host
run_ctest host
