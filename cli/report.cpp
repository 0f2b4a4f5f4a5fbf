#include "cli/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/exit_codes.h"
#include "core/run/reasons.h"
#include "core/run/messages.h"

namespace zarvelo::cli {

namespace {

int g_outputError = 0;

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
