#include "cli/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/run/exit_codes.h"
#include "cli/platform.h"
#include "core/run/reasons.h"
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

void Print(const std::string& text)
{
    int error = 0;
    (void)WriteText(stderr, text, error);  // nowhere left to say that standard error failed
}

namespace {

// C0 controls and DEL, and the C1 controls as UTF-8 encodes them (U+0080 to
// U+009F, among them the one-byte CSI): `at` starts one of `length` bytes.
bool ControlAt(std::string_view s, std::size_t at, std::size_t& length)
{
    const auto c = static_cast<unsigned char>(s[at]);
    length = 1;
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && at + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[at + 1]);
        if (next >= 0x80 && next <= 0x9f) return length = 2, true;
    }
    return false;
}

void AppendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
    }
    const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
    out += octal;
}

}  // namespace

std::string ShownName(std::string_view name)
{
    std::size_t length = 0;
    bool plain = true;
    for (std::size_t i = 0; i < name.size() && plain; ++i) plain = !ControlAt(name, i, length);
    if (plain) return std::string(name);
    std::string out;
    bool inControls = false, inQuotes = false;
    for (std::size_t i = 0; i < name.size(); i += length) {
        const bool control = ControlAt(name, i, length);
        if (control != inControls || (!control && !inQuotes)) {
            if (inControls || inQuotes) out += '\'';
            out += control ? "$'" : "'";
            inControls = control;
            inQuotes = !control;
        }
        if (control) {
            for (std::size_t k = 0; k < length; ++k) AppendEscaped(out, static_cast<unsigned char>(name[i + k]));
        } else if (name[i] == '\'') {
            out += "'\\''";  // closes the quotes, an escaped quote, opens them again
        } else {
            out += name[i];
        }
    }
    out += '\'';
    return out;
}

void PrintOutput(const std::string& text)
{
    int error = 0;
    if (!WriteText(stdout, text, error) && g_outputError == 0) g_outputError = error;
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
        if (!file.empty()) line += " " + ShownName(file);
        if (o.error != 0) line += (file.empty() ? " " : ": ") + ReasonText(o.error);
        text += std::string(kProgram) + ": " + line + "\n";
        if (!o.note.empty()) text += std::string(kProgram) + ": " + ShownName(o.note) + "\n";
    }
    Print(text);
}

std::string TargetExistsText(const std::string& target)
{
    return "Die Zieldatei " + ShownName(target) + " gibt es schon; --force ersetzt sie.";
}

std::string TargetOnlyInPlaceText(const std::string& target)
{
    return "Die Zieldatei " + ShownName(target) +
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
