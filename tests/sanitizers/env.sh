# Settings for running the sanitizer build (PALDRIN_SANITIZE=ON); source it
# before ctest:  . tests/sanitizers/env.sh
# Programs that the tests start (paldrin-cli, corvell) inherit them.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")" && pwd)
# The Firebird client, its engine and the libraries under it keep memory
# until the process ends; lsan-suppressions.txt names those libraries.
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan-suppressions.txt:print_suppressions=0"
# intercept_tls_get_addr=0: the leak check at exit otherwise reads the
# dynamic TLS blocks it recorded through __tls_get_addr, and with Debian 12's
# glibc and the Firebird engine loaded it records bogus ones; the check then
# crashes ("Tracer caught signal 11") in some runs, depending only on where
# the stack starts (the length of the program's path). Dynamic TLS belongs to
# libraries loaded at run time, the Firebird plugins, never to our code.
export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset sanitizers_dir
