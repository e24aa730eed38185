# The core and the application again, under AddressSanitizer and UndefinedBehaviorSanitizer.
configure sanitize -DCMAKE_BUILD_TYPE=Debug -DCLIPSTOCK_WERROR=ON -DCLIPSTOCK_SANITIZE=ON \
  -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=memory
build sanitize
run_ctest sanitize -L 'core|app'
