# The Linux build: the core, the application on the in-memory backend, the Qt program. Its
# compile_commands.json is what the lint step runs clang-tidy on.
configure host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPSTOCK_WERROR=ON -DCLIPSTOCK_BACKENDS="$HOST_BACKENDS" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
build host
run_ctest host
