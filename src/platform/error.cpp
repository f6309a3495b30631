/*
 * Builds errors about one line of a file, formatting the caller's text directly onto the label.
 */
#include "platform/error.h"

#include <cstdarg>

#include "platform/text_format.h"

namespace kelvor {

std::string lineLabel(const std::string& path, int line) { return format("%s line %d: ", path.c_str(), line); }

Error lineError(const std::string& path, int line, const char* format, ...) {
    // The parameter hides the function format() here; lineLabel still reaches it.
    Error error{path, line, lineLabel(path, line), 1};
    va_list args;
    va_start(args, format);
    appendFormatV(error.message, format, args);
    va_end(args);
    return error;
}

}  // namespace kelvor
