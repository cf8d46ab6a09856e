// Inside the registry layer: the autostart desktop entry that stands for one Run value, and the
// desktop-entry escaping and quoting rules that keep any path intact through it. Only the layer
// and its tests include this header.
#ifndef PLATFORM_REGISTRY_DESKTOP_ENTRY_H
#define PLATFORM_REGISTRY_DESKTOP_ENTRY_H

#include <string>

namespace registry {

// A value of type string: backslash, LF, TAB and CR as "\\", "\n", "\t", "\r", a leading
// blank as "\s".
std::string EscapeString(const std::string& _strText);
// The reverse; false for an escape the rules do not know or a backslash at the end.
bool UnescapeString(const std::string& _strValue, std::string* _pstrText);

// One argument of an Exec line, quoted in whole: '"', '`', '$' and '\' get a backslash, '%'
// becomes "%%". The result still has to pass EscapeString to be a key's value.
std::string QuoteExecArgument(const std::string& _strArgument);
// The first argument of an (unescaped) Exec line, quoted or not; false when it is malformed
// (an open quote, a bad escape inside quotes, a lone '%') or there is none. *_pbOnly tells
// whether it is the only argument.
bool FirstExecArgument(const std::string& _strExec, std::string* _pstrArgument, bool* _pbOnly);

// The entry written for value _strName with data _strProgram: Type, Name, Exec (the program,
// quoted) and Path (the program's folder, when it has a "/"), LF line ends.
std::string RenderEntry(const std::string& _strName, const std::string& _strProgram);

// The program that an entry file names, as RenderEntry wrote it: the data when _strFile is
// exactly RenderEntry(_strName, data), else the empty string (an entry of another form names
// no program of ours).
std::string ProgramOfEntry(const std::string& _strName, const std::string& _strFile);

// The folders of the two Run keys, from the environment at the time of the call: the machine
// key's (first absolute folder of XDG_CONFIG_DIRS, else /etc/xdg, with "/autostart") and the
// user's (absolute XDG_CONFIG_HOME, else $HOME/.config, with "/autostart").
std::string MachineFolder();
std::string UserFolder();

}  // namespace registry

#endif
