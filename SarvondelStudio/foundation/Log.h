#pragma once
#include <string>
#include <string_view>

namespace dorv {

// Time-stamped lines appended to files in the "logs" folder of the data folder. Every line is
// "yyyy-MM-dd HH:mm:ss.SSS" in local time, a blank, the text and a line feed. Control characters in the
// text (line breaks included) are written as escapes, so that one call is always one line and a text
// received from outside cannot forge lines. Files are never rotated, truncated or deleted, and no file
// stays open between writes: a log may be moved, removed or read at any time. Nothing here reports an
// error; a line that cannot be written is lost. Safe from any thread.
namespace Log {

// Stamps the line now, on the calling thread, and returns at once; the append happens later on the log
// thread, in the order the calls reached it (call order for calls from one thread). `file` is a plain
// file name such as "app.log".
void write(std::string_view file, std::string_view text);

// For places the process may end right after: waits until every line queued by write has been
// appended, then stamps this line and appends it on the calling thread before returning.
void writeNow(std::string_view file, std::string_view text);

// Waits until every line queued by write before this call has been appended.
void flush();

// The text as it is written into a line: CR, LF and tab as \r, \n and \t; other C0 controls and DEL as
// \xHH; C1 controls (U+0080 to U+009F) and the Unicode line and paragraph separators as \uHHHH.
// Everything else is kept byte for byte.
std::string escape(std::string_view text);

// The local time of now as "yyyy-MM-dd HH:mm:ss.SSS".
std::string timestamp();

} // namespace Log

} // namespace dorv
