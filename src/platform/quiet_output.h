// Quiet runs: standard output carries only what the user asked for. Progress texts and
// reports go on being printed to stdout, which then leads nowhere; what was asked for
// is written to askedOutput(), the standard output the process was started with.
#pragma once

#include <cstdio>

namespace kelvor {

// Points the standard output descriptor at /dev/null and keeps the original one for
// askedOutput(). Returns false (and changes nothing) when that cannot be done.
bool silenceStandardOutput();

// The standard output the process was started with: stdout itself unless
// silenceStandardOutput succeeded.
std::FILE* askedOutput();

}  // namespace kelvor
