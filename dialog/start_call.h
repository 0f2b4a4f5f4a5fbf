#pragma once

#include <string>
#include <vector>

namespace zarvelo {

// What a call of `zarvelo` asks for. Help and version are answered before
// there is a window, so that they work without a display.
struct StartCall {
    enum class Action { Dialog, Help, Version, Refused };
    Action action = Action::Dialog;
    std::string file;     // the source to start with ("Open with"); may be empty; UTF-8
    std::string message;  // why the call was refused
};

// `words` are the arguments after the program's name (UTF-8), without the
// toolkit's own options.
StartCall ParseStartCall(const std::vector<std::string>& words);

std::string HelpText();
std::string VersionText();

}  // namespace zarvelo
