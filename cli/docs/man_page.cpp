#include "cli/docs/man_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>

#include "cli/commands.h"
#include "core/run/exit_codes.h"
#include "cli/help_text.h"

namespace zarvelo::cli {

namespace {

constexpr std::string_view kMarker = ".\\\" generated: ";

bool StartsWord(std::string_view text, std::size_t at)
{
    return at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == '\n';
}

// A usage line, "zarvelo-cli encrypt|decrypt [OPTIONEN] [-r] -t ORDNER ...":
// names and options in bold, the placeholders (in capitals) in italics.
std::string RoffUsage(std::string_view usage)
{
    std::string marked;
    for (std::size_t at = 0; at < usage.size();) {
        const std::size_t end = usage.find_first_of(" []|()", at);
        if (end == at) {
            marked += usage[at++];
            continue;
        }
        std::string_view word = usage.substr(at, (end == std::string_view::npos ? usage.size() : end) - at);
        std::string_view dots;
        if (word.ends_with("...")) {
            dots = "...";
            word.remove_suffix(3);
        }
        const bool placeholder = std::all_of(word.begin(), word.end(), [](unsigned char c) { return !std::islower(c); }) &&
                                 !word.starts_with("-");
        ((marked += placeholder ? '*' : '`') += word) += placeholder ? '*' : '`';
        marked += dots;
        at += word.size() + dots.size();
    }
    return RoffText(marked);
}

std::string Synopsis(const CommandLine& line)
{
    std::string s;
    for (const std::string& usage : ProgramUsage(line)) {
        if (!s.empty()) s += ".br\n";
        s += RoffUsage(usage) + "\n";
    }
    return s;
}

std::string OptionTag(const Option& o)
{
    const std::string value = o.value ? " *" + o.valueName + "*" : "";
    std::string tag;
    if (o.shortName != '\0') tag = "`-" + std::string(1, o.shortName) + "`" + value + ", ";
    return RoffText(tag + "`--" + o.longName + "`" + value);
}

// Which commands take the option, where not every one does.
std::string TakenBy(const CommandLine& line, const Option& o)
{
    const std::vector<const Command*> taking = CommandsTaking(line, o);
    const bool own = std::find(line.ownOptions.begin(), line.ownOptions.end(), &o) != line.ownOptions.end();
    if (taking.size() == line.commands.size()) return {};
    if (taking.empty()) return own ? "Nur ohne Befehl." : std::string();
    std::vector<std::string> names;
    for (const Command* c : taking) names.push_back("`" + c->name + "`");
    return (own ? "Ohne Befehl und bei " : "Bei ") + GermanList(names, "und") + ".";
}

std::string Options(const CommandLine& line)
{
    std::string s;
    for (const Option& o : line.options) {
        s += ".TP\n" + OptionTag(o) + "\n" + RoffText(o.manual) + "\n";
        if (const std::string taken = TakenBy(line, o); !taken.empty()) s += RoffText(taken) + "\n";
    }
    return s;
}

std::string ExitStatus()
{
    std::string s;
    for (const ExitCodeText& row : kExitCodeTexts) {
        s += (s.empty() ? ".TP 6\n.B " : ".TP\n.B ") + std::to_string(row.code) + "\n" + RoffText(row.text);
        s += row.details ? ".\n" + RoffText(row.details) + "\n" : "\n";
    }
    return s;
}

std::string Environment(const CommandLine& line)
{
    std::string s;
    for (const EnvironmentVariable& v : line.environment) s += ".TP\n.B " + v.name + "\n" + RoffText(v.manual) + "\n";
    return s;
}

// Every text a section is made from, for the check of its marks.
std::vector<std::string_view> DeclaredTexts(const CommandLine& line)
{
    std::vector<std::string_view> texts;
    for (const Option& o : line.options) texts.insert(texts.end(), {o.help, o.manual});
    for (const Command& c : line.commands) {
        texts.push_back(c.summary);
        for (const TakenOption& t : c.options) texts.push_back(t.help);
        for (const Positional& p : c.positionals) texts.push_back(p.help);
    }
    for (const ExitCodeText& row : kExitCodeTexts) {
        texts.push_back(row.text);
        if (row.details) texts.push_back(row.details);
    }
    for (const EnvironmentVariable& v : line.environment) texts.push_back(v.manual);
    return texts;
}

}  // namespace

bool MarksBalanced(std::string_view marked)
{
    bool literal = false, placeholder = false;
    for (const char c : marked) {
        if (c == '`') {
            literal = !literal;
        } else if (c == '*' && !literal) {
            placeholder = !placeholder;
        }
    }
    return !literal && !placeholder;
}

std::string RoffText(std::string_view marked)
{
    std::string roff;
    bool literal = false, placeholder = false;
    for (std::size_t at = 0; at < marked.size(); ++at) {
        const char c = marked[at];
        if (c == '`') {
            literal = !literal;
            roff += literal ? "\\fB" : "\\fR";
        } else if (c == '*' && !literal) {
            placeholder = !placeholder;
            roff += placeholder ? "\\fI" : "\\fR";
        } else if (c == '\\') {
            roff += "\\e";
        } else if (c == '-' && (literal || placeholder || StartsWord(marked, at))) {
            roff += "\\-";
        } else {
            // A line that starts with a dot or an apostrophe would be a request.
            if ((c == '.' || c == '\'') && (roff.empty() || roff.back() == '\n')) roff += "\\&";
            roff += c;
        }
    }
    return roff;
}

std::optional<std::string> FillManPage(std::string_view source, std::string& page)
{
    const CommandLine& line = TheCommandLine();
    for (const std::string_view text : DeclaredTexts(line))
        if (!MarksBalanced(text)) return "a mark is not closed in: " + std::string(text);
    const std::map<std::string, std::function<std::string()>, std::less<>> sections = {
        {"SYNOPSIS", [&] { return Synopsis(line); }},
        {"OPTIONS", [&] { return Options(line); }},
        {"EXIT-STATUS", [] { return ExitStatus(); }},
        {"ENVIRONMENT", [&] { return Environment(line); }},
    };
    std::map<std::string, int, std::less<>> filled;
    page.clear();
    for (std::size_t at = 0; at < source.size();) {
        const std::size_t end = std::min(source.find('\n', at), source.size());
        const std::string_view text = source.substr(at, end - at);
        if (text.starts_with(kMarker)) {
            const std::string_view name = text.substr(kMarker.size());
            const auto section = sections.find(name);
            if (section == sections.end()) return "unknown section " + std::string(name);
            page += section->second();
            ++filled[std::string(name)];
        } else {
            (page += text) += '\n';
        }
        at = end + 1;
    }
    for (const auto& [name, make] : sections)
        if (filled[name] != 1) return "the page must have section " + name + " once";
    return std::nullopt;
}

}  // namespace zarvelo::cli
