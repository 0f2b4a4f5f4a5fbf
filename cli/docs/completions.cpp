#include "cli/docs/completions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/help_text.h"
#include "cli/report.h"

namespace zarvelo::cli {

namespace {

std::string Joined(const std::vector<std::string>& words, const std::string& separator)
{
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : separator) + w;
    return joined;
}

// In single quotes, as both shells read it.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> Names(const Option& o)
{
    std::vector<std::string> names;
    if (o.shortName != '\0') names.push_back(std::string("-") + o.shortName);
    names.push_back("--" + o.longName);
    return names;
}

std::vector<std::string> AlgorithmValues(ValueKind kind)
{
    std::vector<std::string> values;
    for (const Algorithm a : kAllAlgorithms) values.push_back(CommandLineName(a));
    if (kind == ValueKind::AlgorithmOrAuto) values.push_back("auto");
    return values;
}

std::vector<std::string> CommandNames(const CommandLine& line)
{
    std::vector<std::string> names;
    for (const Command& c : line.commands) names.push_back(c.name);
    return names;
}

// --- bash ----------------------------------------------------------------------

std::string BashValues(ValueKind kind)
{
    switch (kind) {
    case ValueKind::File: return "_filedir";
    case ValueKind::Folder: return "_filedir -d";
    case ValueKind::Algorithm:
    case ValueKind::AlgorithmOrAuto:
        return "mapfile -t COMPREPLY < <(compgen -W " + Quoted(Joined(AlgorithmValues(kind), " ")) + " -- \"$cur\")";
    case ValueKind::Text: return "COMPREPLY=()";
    }
    return {};
}

std::string BashOptionWords(const std::vector<TakenOption>& options)
{
    std::vector<std::string> words;
    for (const TakenOption& t : options)
        for (const std::string& name : Names(*t.option)) words.push_back(name);
    return Joined(words, " ");
}

// --- zsh -----------------------------------------------------------------------

// An explanation in _arguments' brackets, or a message after its colons.
std::string ZshText(const std::string& text)
{
    std::string escaped;
    for (const char c : PlainText(text)) {
        if (c == '\\' || c == ']' || c == ':') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string ZshValues(ValueKind kind)
{
    switch (kind) {
    case ValueKind::File: return "_files";
    case ValueKind::Folder: return "_path_files -/";
    case ValueKind::Algorithm:
    case ValueKind::AlgorithmOrAuto: return std::string("(") + Joined(AlgorithmValues(kind), " ") + ")";
    case ValueKind::Text: return " ";
    }
    return {};
}

// '(-a --algorithm)'{-a+,--algorithm=}'[explanation]:ALGORITHMUS:(blowfish ...)'
std::string ZshOption(const Option& o, const std::string& help, std::optional<ValueKind> value)
{
    const std::vector<std::string> names = Names(o);
    const std::string excluded = o.builtin != Builtin::None ? std::string("(- *)") : std::string("(") + Joined(names, " ") + ")";
    std::vector<std::string> forms;
    for (const std::string& name : names) forms.push_back(value ? name + (name.starts_with("--") ? "=" : "+") : name);
    std::string description = "[" + ZshText(help) + "]";
    if (value) description += ":" + ZshText(o.valueName) + ":" + ZshValues(*value);
    std::string result = Quoted(excluded);
    if (forms.size() > 1) {
        ((result += "{") += Joined(forms, ",")) += "}";
    } else {
        result += forms.front();
    }
    return result + Quoted(description);
}

std::string ZshCommand(const Command& c)
{
    std::vector<std::string> specs;
    for (const TakenOption& t : c.options) specs.push_back(ZshOption(*t.option, t.help, t.value));
    bool many = false;
    for (const Positional& p : c.positionals) {
        many = many || p.words;
        specs.push_back(Quoted((p.words ? "*:" : ":") + ZshText(p.help) + ":_files"));
    }
    // As bash offers files for every further word.
    if (!many) specs.push_back(Quoted("*:Datei:_files"));
    return "  " + c.name + ")\n    _arguments -S \\\n      " + Joined(specs, " \\\n      ") + "\n    ;;\n";
}

}  // namespace

std::string BashCompletion(const CommandLine& line)
{
    // The value of an option, by the command it follows.
    std::vector<std::pair<std::string, std::vector<std::string>>> arms;  // action, patterns
    for (const Command& c : line.commands) {
        for (const TakenOption& t : c.options) {
            if (!t.value) continue;
            const std::string action = BashValues(*t.value);
            auto arm = std::find_if(arms.begin(), arms.end(), [&](const auto& a) { return a.first == action; });
            if (arm == arms.end()) arm = arms.insert(arms.end(), {action, {}});
            for (const std::string& name : Names(*t.option)) arm->second.push_back(c.name + ":" + name);
        }
    }
    std::string valueCases;
    for (const auto& [action, patterns] : arms)
        valueCases += "    " + Joined(patterns, " | ") + ")\n        " + action + "\n        return\n        ;;\n";
    std::string optionCases;
    for (const Command& c : line.commands)
        optionCases += "        " + c.name + ") options=" + Quoted(BashOptionWords(c.options) + " --") + " ;;\n";
    std::vector<TakenOption> own;
    for (const Option* o : line.ownOptions) own.push_back({o, o->help, o->value});

    return "# bash completion for " + std::string(kProgram) +
           ", made from the declaration of its commands\n"
           "# and options: commands, options, algorithm names, folders for a folder,\n"
           "# files elsewhere.\n"
           "\n"
           "_zarvelo_cli()\n"
           "{\n"
           "    local cur prev words cword split\n"
           "    _init_completion -s || return\n"
           "\n"
           "    local command='' i\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "        " + Joined(CommandNames(line), " | ") + ")\n"
           "            command=${words[i]}\n"
           "            break\n"
           "            ;;\n"
           "        esac\n"
           "    done\n"
           "\n"
           "    case $command:$prev in\n" +
           valueCases +
           "    esac\n"
           "    $split && return\n"
           "\n"
           "    if [[ -z $command ]]; then\n"
           "        if [[ $cur == -* ]]; then\n"
           "            mapfile -t COMPREPLY < <(compgen -W " + Quoted(BashOptionWords(own)) + " -- \"$cur\")\n"
           "        else\n"
           "            mapfile -t COMPREPLY < <(compgen -W " + Quoted(Joined(CommandNames(line), " ")) +
           " -- \"$cur\")\n"
           "        fi\n"
           "        return\n"
           "    fi\n"
           "\n"
           "    # After \"--\" every word is a file name.\n"
           "    for ((i++; i < cword; i++)); do\n"
           "        if [[ ${words[i]} == -- ]]; then\n"
           "            _filedir\n"
           "            return\n"
           "        fi\n"
           "    done\n"
           "    if [[ $cur == -* ]]; then\n"
           "        local options=''\n"
           "        case $command in\n" +
           optionCases +
           "        esac\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
           "        return\n"
           "    fi\n"
           "    _filedir\n"
           "}\n"
           "complete -F _zarvelo_cli " + kProgram + "\n";
}

std::string ZshCompletion(const CommandLine& line)
{
    std::string own;
    for (const Option* o : line.ownOptions) own += "  " + ZshOption(*o, o->help, o->value) + " \\\n";
    std::vector<std::string> commands;
    for (const Command& c : line.commands) {
        std::string summary;
        for (const char ch : PlainText(c.summary)) {
            if (ch == '"' || ch == '\\') summary += '\\';
            summary += ch;
        }
        commands.push_back(c.name + "\\:\"" + summary + "\"");
    }
    std::string perCommand;
    for (const Command& c : line.commands) perCommand += ZshCommand(c);

    return "#compdef " + std::string(kProgram) +
           "\n"
           "# zsh completion for " + kProgram + ", made from the declaration of its commands\n"
           "# and options: commands, options, algorithm names, folders for a folder,\n"
           "# files elsewhere.\n"
           "\n"
           "local curcontext=$curcontext state line\n"
           "_arguments -C \\\n" +
           own + "  " + Quoted("1:Befehl:((" + Joined(commands, " ") + "))") +
           " \\\n"
           "  '*::Argument:->command' && return\n"
           "\n"
           "case $state in\n"
           "command)\n"
           "  curcontext=${curcontext%:*:*}:" + kProgram + "-$words[1]:\n"
           "  case $words[1] in\n" +
           perCommand +
           "  esac\n"
           "  ;;\n"
           "esac\n";
}

}  // namespace zarvelo::cli
