// libFuzzer harness for the query designer's criterion notation (the body: fuzz_criterion.h).
#include "fuzz_criterion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_criterion::one_input(data, size); }
