// libFuzzer harness for the CSV reader and the conversions after it (the body: fuzz_csv.h).
#include "fuzz_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_csv::one_input(data, size); }
