#include "cli/recover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <mutex>

#include "core/run/exit_codes.h"
#include "core/files/file_layer.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "cli/progress_signal.h"
#include "core/run/reasons.h"
#include "cli/report.h"
#include "cli/stop_signal.h"
#include "core/run/messages.h"
#include "core/key/secure_wipe.h"
#include "core/key/windows1252.h"
#include "core/files/worker_pool.h"
#include "recover/search.h"

namespace zarvelo::cli {

namespace {

// The gravest outcome decides the exit code: a file that could not be read,
// then one that holds no container, then a key not found.
int Graver(int a, int b)
{
    auto rank = [](int c) {
        if (c == kExitSourceNotOpened || c == kExitSourceNotRead) return 4;
        if (c == kExitNotAContainer || c == kExitFailure) return 3;
        return c == kExitNotRecognised ? 2 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

std::string Decimal(double value, int places)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string s = text;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
}

std::string Duration(std::chrono::seconds left)
{
    const long long s = left.count();
    if (s >= 100 * 3600) return Decimal(double(s) / 86400, 1) + " Tage";
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// What the search of one file can find, or why it cannot search it.
struct Planned {
    std::optional<recover::Target> target;
    int code = kExitDone;
    std::string why;  // the line after the file's name where it is not searched
};

Planned Plan(const std::string& name, const Call& call, bool judging)
{
    Planned p;
    recover::ReadTarget read = recover::ReadTargetFile(name);
    if (read.status != recover::ReadStatus::Read) {
        const bool opened = read.status == recover::ReadStatus::NotRead;
        p.code = opened ? kExitSourceNotRead : kExitSourceNotOpened;
        p.why = std::string(opened ? messages::kSourceNotRead : messages::kSourceNotOpened) + " (" +
                ReasonText(read.error) + ")";
        return p;
    }
    recover::Target& t = read.target;
    std::vector<Algorithm> wanted;
    if (call.autoAlgorithm)
        wanted.assign(kAllAlgorithms.begin(), kAllAlgorithms.end());
    else
        wanted = {call.algorithm};
    for (const Algorithm a : wanted)
        if (recover::Searchable(t, a, judging)) t.algorithms.push_back(a);
    if (!t.algorithms.empty()) {
        p.target = std::move(t);
        return p;
    }
    if (!judging && wanted.size() == 1 && wanted.front() == Algorithm::RC4) {
        p.code = kExitFailure;
        p.why = "RC4 wird nur am Inhalt erkannt, und dieses zarvelo-cli wurde ohne libmagic gebaut";
    } else if (t.size < 24) {
        p.code = kExitNotAContainer;
        p.why = std::string(messages::kNotAContainer) + " (kürzer als 24 Bytes" +
                (judging ? ", für RC4 kürzer als " + std::to_string(recover::kMinContentBytes) + " Bytes)" : ")");
    } else {
        p.code = kExitFailure;
        p.why = "zu kurz, um RC4 am Inhalt zu erkennen";
    }
    return p;
}

// The search's line for a file whose key was found: the key as typed, in
// UTF-8, and the algorithm where the call left it open.
std::string FoundLine(const std::string& name, const recover::FoundKey& f, bool autoAlgorithm)
{
    std::string typed = Windows1252ToUtf8(f.keyText);
    std::string line = ShellQuoted(name) + ": " + ShellQuoted(typed);
    SecureWipe(typed);
    if (autoAlgorithm) line += " (" + std::string(AlgorithmName(f.algorithm)) + ")";
    return line + "\n";
}

// The pieces of the search's status line.
struct StatusParts {
    std::string head;   // " 12 %"
    std::string known;  // the head and two spaces, where a share is known
    std::string count;  // "1,23 Mio. von 7,74 Mrd. Schlüsseln"
    std::string rate;   // "3,40 Mio./s"
    std::string rest;   // ", noch 0:10:00"
    std::string Full() const { return known + count + ", " + rate + rest; }
};

StatusParts Status(std::uint64_t tried, std::optional<std::uint64_t> total, double fraction, double perSecond,
                   std::optional<std::chrono::seconds> left)
{
    StatusParts s;
    char head[8];
    std::snprintf(head, sizeof head, "%3d %%", int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100)));
    s.head = head;
    s.count = CountText(tried);
    if (total) s.count += " von " + CountText(*total);
    s.count += " Schlüsseln";
    s.rate = CountText(std::uint64_t(perSecond)) + "/s";
    s.rest = left ? ", noch " + Duration(*left) : "";
    s.known = fraction > 0 || total ? s.head + "  " : "";
    return s;
}

}  // namespace

std::string CountText(std::uint64_t n)
{
    if (n >= 1'000'000'000'000) return Decimal(double(n) / 1e12, 2) + " Bio.";
    if (n >= 1'000'000'000) return Decimal(double(n) / 1e9, 2) + " Mrd.";
    if (n >= 1'000'000) return Decimal(double(n) / 1e6, 2) + " Mio.";
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, '.');
    return digits;
}

std::string RecoverStatus(std::uint64_t tried, std::optional<std::uint64_t> total, double fraction, double perSecond,
                          std::optional<std::chrono::seconds> left)
{
    return Status(tried, total, fraction, perSecond, left).Full();
}

std::string RecoverProgressLine(std::uint64_t tried, std::optional<std::uint64_t> total, double fraction,
                                double perSecond, std::optional<std::chrono::seconds> left, int width)
{
    const std::size_t room =
        width > ProgressBar::kReservedColumns ? static_cast<std::size_t>(width - ProgressBar::kReservedColumns) : 0;
    const StatusParts s = Status(tried, total, fraction, perSecond, left);
    const std::string full = s.Full();
    for (const std::string& form :
         {ProgressBar::WithBar(fraction, full, room), full, s.known + s.rate + s.rest, s.known + s.rate, s.head})
        if (form.size() <= room) return form;  // ASCII but for the umlaut of Schlüsseln, one column less
    return {};
}

int RunRecover(const Call& call)
{
    const recover::ContentCheckFactory content = recover::LibmagicContentCheck();
    int code = kExitDone;
    std::vector<recover::Target> targets;
    for (const std::string& name : call.sources) {
        Planned p = Plan(name, call, bool(content));
        if (p.target) {
            targets.push_back(std::move(*p.target));
            continue;
        }
        PrintOutput(ShellQuoted(name) + ": " + p.why + "\n");
        code = Graver(code, p.code);
    }
    if (!content)
        Print(std::string(kProgram) +
              ": ohne libmagic gebaut: gesucht wird nur nach Dateien des ursprünglichen "
              "Programms, an ihrer Struktur.\n");
    std::fflush(stdout);
    if (targets.empty()) return code;

    std::optional<recover::Mask> mask;
    std::optional<recover::WordList> words;
    int listFd = -1;
    FileLayer& files = FileLayer::System();
    if (call.mask) {
        std::string error;
        mask = recover::ParseMask(*call.mask, error);  // checked with the call
    } else {
        listFd = *call.wordList == "-" ? STDIN_FILENO : files.OpenForReading(*call.wordList);
        if (listFd < 0) return Fail("Konnte Wortliste nicht öffnen!", kExitSourceNotOpened, *call.wordList, errno);
        words.emplace();
        words->fd = listFd;
        words->rules = call.rules;
        struct stat st {};
        if (files.Stat(listFd, st) == 0 && S_ISREG(st.st_mode)) words->size = std::uint64_t(st.st_size);
    }

    std::mutex outputMutex;  // the bar and the lines of keys found share the terminal
    std::optional<ProgressBar> bar;
    if (!call.noProgress && IsTerminal(STDERR_FILENO)) bar.emplace(stderr);

    recover::SearchRequest r;
    r.targets = targets;
    r.mask = mask ? &*mask : nullptr;
    r.words = words ? &*words : nullptr;
    r.part = {call.partIndex, call.partCount};
    r.skip = call.skip;
    r.threads = DefaultThreads();
    r.window = recover::TimeWindowFromNow();
    r.content = content;
    r.stop = &StopFlag();
    r.progress = [&](const recover::SearchProgress& p) {
        std::lock_guard lock(outputMutex);
        const double seconds = std::chrono::duration<double>(p.elapsed).count();
        const double perSecond = seconds > 0 ? double(p.triedThisRun) / seconds : 0;
        std::optional<std::chrono::seconds> left;
        if (p.fraction > 0 && p.fraction < 1)
            left = std::chrono::seconds(std::llround(seconds * (1 - p.fraction) / p.fraction));
        ReportProgressLine(RecoverStatus(p.tried, p.total, p.fraction, perSecond, left));
        if (!bar) return;
        bar->Show([&](int width) { return RecoverProgressLine(p.tried, p.total, p.fraction, perSecond, left, width); },
                  false);
    };
    r.found = [&](const recover::FoundKey& f) {
        std::lock_guard lock(outputMutex);
        if (bar) bar->Clear();
        std::string line = FoundLine(targets[f.target].name, f, call.autoAlgorithm);
        PrintOutput(line);
        std::fflush(stdout);
        SecureWipe(line);
    };
    BeginProgressReport();
    const recover::SearchOutcome outcome = recover::RunSearch(r);
    if (bar) bar->Clear();
    if (listFd > STDIN_FILENO) files.Close(listFd);

    if (outcome.skippedLines > 0)
        Print(std::string(kProgram) + ": " + CountText(outcome.skippedLines) +
              (outcome.skippedLines == 1 ? " Zeile" : " Zeilen") +
              " der Wortliste übersprungen (nicht in Windows-1252 oder länger als " +
              std::to_string(recover::kMaxWordBytes) + " Bytes).\n");
    if (outcome.readFailed)
        return Fail("Konnte Wortliste nicht lesen!", kExitSourceNotRead, *call.wordList, outcome.readError);
    if (outcome.stopped) {
        Print(std::string(kProgram) + ": Suche abgebrochen nach " + std::to_string(outcome.tried) +
              " Schlüsseln; weiter mit --skip " + std::to_string(outcome.tried) + ".\n");
        return Stopped(StopSignal());
    }
    std::vector<bool> found(targets.size());
    for (const recover::FoundKey& f : outcome.found) found[f.target] = true;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (found[t]) continue;
        PrintOutput(ShellQuoted(targets[t].name) + ": nicht gefunden\n");
        code = Graver(code, kExitNotRecognised);
    }
    std::fflush(stdout);
    return code;
}

}  // namespace zarvelo::cli
