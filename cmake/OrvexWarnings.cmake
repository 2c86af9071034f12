# Warnings for our own targets only; third-party headers come in as system includes.
add_library(orvex_warnings INTERFACE)
target_compile_options(orvex_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
