// libFuzzer harness for the SQL lexer and the scanners built on it (the body: fuzz_sql_text.h).
#include "fuzz_sql_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_sql_text::one_input(data, size); }
