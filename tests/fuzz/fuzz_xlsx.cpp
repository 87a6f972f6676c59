// libFuzzer harness for the workbook reader (the body: fuzz_xlsx.h).
#include "fuzz_xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_xlsx::one_input(data, size); }
