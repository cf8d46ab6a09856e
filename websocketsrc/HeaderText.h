// Text helpers of the handshake parser.
//
// Thread safety: pure functions, any thread.
#ifndef WEBSOCKETSRC_HEADERTEXT_H
#define WEBSOCKETSRC_HEADERTEXT_H

#include <string>
#include <vector>

// Appends to out the non-empty pieces of text between occurrences of delimiter, in order.
// The delimiter may be longer than one character; an empty text, a null or an empty
// delimiter append nothing.
void splitString(const std::string& text, std::vector<std::string>& out, const char* delimiter);

// Cuts line at its first ":" and appends the part before it, then the part after it, each only
// when it is not empty. A line without ":" appends nothing; a value holding ":" stays whole.
void cutHeaderLine(const std::string& line, std::vector<std::string>& out);

// Removes the space character (0x20, nothing else) at the front and at the end, in place.
void trimSpaces(std::string& text);

#endif
