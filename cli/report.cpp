#include "cli/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/reasons.h"
#include "core/run/messages.h"

namespace zarvelo::cli {

namespace {

int g_outputError = 0;

// The length of the UTF-8 character at `at` that may stand in quotes (not a
// control character, C1 included), or 0.
std::size_t PrintableSequence(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(at);
    if (c >= 0x20 && c < 0x7F) return 1;
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    if (c == 0xC2 && byte(at + 1) < 0xA0) return 0;                     // C1 controls
    if (c == 0xE0 && byte(at + 1) < 0xA0) return 0;                     // overlong
    if (c == 0xED && byte(at + 1) >= 0xA0) return 0;                    // surrogates
    if ((c == 0xF0 && byte(at + 1) < 0x90) || (c == 0xF4 && byte(at + 1) >= 0x90)) return 0;
    return n;
}

bool Plain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-+/@%=:,^").find(char(c)) != std::string_view::npos;
}


}  // namespace

void Print(const std::string& text) { std::fputs(text.c_str(), stderr); }

void PrintOutput(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && g_outputError == 0)
        g_outputError = errno ? errno : EIO;
}

bool StandardOutputDelivered(int& error)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    error = g_outputError ? g_outputError : errno ? errno : EIO;
    if (!flushed || std::ferror(stdout)) {
        std::clearerr(stdout);
        g_outputError = 0;
        return false;
    }
    // The close is of a copy, so that descriptor 1 itself stays open until the
    // process ends; the file system's flush runs on every close.
    const int copy = ::dup(STDOUT_FILENO);
    if (copy < 0) return true;  // no standard output at all: nothing was written to lose
    if (::close(copy) != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    return true;
}

std::string ShellQuoted(std::string_view text)
{
    bool plain = !text.empty();
    for (std::size_t at = 0; at < text.size() && plain;) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t n = PrintableSequence(text, at);
        plain = n > 1 || (n == 1 && Plain(c));
        at += n ? n : 1;
    }
    if (plain) return std::string(text);
    std::string out;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = PrintableSequence(text, at);
        if (n == 0 || text[at] == '\'') {
            if (quoted) out += '\'';
            quoted = false;
            if (text[at] == '\'') {
                out += "\\'";
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "$'\\x%02X'", static_cast<unsigned char>(text[at]));
                out += hex;
            }
            ++at;
            continue;
        }
        if (!quoted) out += '\'';
        quoted = true;
        out.append(text.substr(at, n));
        at += n;
    }
    if (quoted) out += '\'';
    return out.empty() ? "''" : out;
}

int UsageError(std::string_view command, const std::string& message)
{
    std::string help = kProgram;
    if (!command.empty()) {
        help += ' ';
        help += command;
    }
    Print(std::string(kProgram) + ": " + message + "\n" + help + " --help zeigt die Hilfe.\n");
    return kExitUsage;
}

void PrintOutcome(const RunOutcome& o, const std::string& file)
{
    std::string text = o.status + "\n";
    if (o.showMessage) {
        std::string line = o.message.empty() ? o.caption : o.message;
        if (!file.empty()) line += " " + file;
        if (o.error != 0) line += (file.empty() ? " " : ": ") + ReasonText(o.error);
        text += std::string(kProgram) + ": " + line + "\n";
        if (!o.note.empty()) text += std::string(kProgram) + ": " + o.note + "\n";
    }
    Print(text);
}

std::string TargetExistsText(const std::string& target)
{
    return "Die Zieldatei " + target + " gibt es schon; --force ersetzt sie.";
}

std::string TargetOnlyInPlaceText(const std::string& target)
{
    return "Die Zieldatei " + target +
           " lässt sich nur an Ort und Stelle überschreiben: in ihrem Ordner darf keine neue Datei entstehen, "
           "und der temporäre Ordner nimmt das Ergebnis nicht auf. --in-place überschreibt sie unmittelbar; "
           "bricht der Lauf dann ab, ist ihr alter Inhalt verloren.";
}

int Fail(const std::string& message, int code, const std::string& file, int error)
{
    RunOutcome o = FailureOutcome(message, messages::kCaptionError);
    o.error = error;
    PrintOutcome(o, file);
    return code;
}

int Stopped(int signal)
{
    Print(std::string(messages::kStatusCancelled) + "\n");
    return 128 + signal;
}

}  // namespace zarvelo::cli
