// A run without a window: its order (the refusals that need no key, the key,
// the algorithm, the transform), the key's conversion, the names of the
// algorithms and the outcomes in the user's words.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::TempDir;

TEST(RunKey, TypedKeyBecomesWindows1252AndLeavesNoCopy)
{
    std::string_view handedOverBytes;
    RunKey key([&](SecretString& k) {
        k = "Schl\xC3\xBCssel \xE2\x82\xAC";
        handedOverBytes = std::string_view(k.data(), k.size());  // the buffer, still ours once wiped
        return true;
    });
    EXPECT_FALSE(key.Take());
    EXPECT_EQ(key.text(), "Schl\xFCssel \x80");
    EXPECT_EQ(handedOverBytes.find_first_not_of('\0'), std::string_view::npos) << "the typed key is not wiped";

    // A key typed before the run is handed over once and wiped where it was held.
    std::string typed = "Gr\xC3\xBC\xC3\x9F" "e";
    KeyInput input = TypedKey(typed);
    SecretString first, second;
    ASSERT_TRUE(input(first));
    ASSERT_TRUE(input(second));
    EXPECT_EQ(first, typed);
    EXPECT_EQ(second, "") << "the input kept a copy";
}

TEST(RunKey, RefusalsInTheUsersWords)
{
    struct Case {
        const char* name;
        KeyInput input;
        Refusal refusal;
        const char* message;
    };
    const Case cases[] = {
        {"empty", TypedKey(""), Refusal::EmptyKey, "Bitte geben Sie einen Schlüssel ein!"},
        {"outside Windows-1252", TypedKey("\xCE\xA9mega"), Refusal::KeyNotWindows1252,
         "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!"},
        {"not UTF-8", TypedKey("\xE4\x80"), Refusal::KeyNotWindows1252,
         "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!"},
        {"none from its source", [](SecretString&) { return false; }, Refusal::NoKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunKey key(c.input);
        const auto& refused = key.Take();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->refusal, c.refusal);
        EXPECT_EQ(refused->status, "Ausführung war NICHT erfolgreich!!!");
        EXPECT_EQ(refused->message, c.message);
        EXPECT_EQ(refused->caption, "Fehler");
        EXPECT_TRUE(key.text().empty());
    }
}

// A batch's files share one key: it is asked for once, whichever file's run
// comes first, and every run gets it or the same refusal.
TEST(RunKey, AskedOnceForManyRunsOnManyThreads)
{
    for (const char* typed : {"geheim", "\xCE\xA9"}) {
        std::atomic<int> asked{0};
        RunKey key([&](SecretString& k) {
            ++asked;
            k = typed;
            return true;
        });
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) refused += key.Take().has_value();
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(refused, std::string_view(typed) == "geheim" ? 0 : 800);
    }
}

TEST(Algorithms, OneNameEachFoundInAnyCase)
{
    std::set<std::string_view> names;
    // Each name must lead back to its own algorithm. The set drops duplicates, so two algorithms
    // sharing a name would leave it short of the six expected below.
    for (Algorithm a : kAllAlgorithms) {
        names.insert(AlgorithmName(a));
        EXPECT_EQ(AlgorithmFromName(AlgorithmName(a)), a);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"Blowfish", "DES", "GOST", "IDEA", "Loki91", "RC4"}));
    EXPECT_EQ(AlgorithmFromName("loki91"), Algorithm::Loki91);
    EXPECT_EQ(AlgorithmFromName("bLoWfIsH"), Algorithm::Blowfish);
    // Only a whole name matches: a prefix, an extra character, an inner space or an accented
    // letter gives none, and so does the empty text.
    for (const char* unknown : {"", "loki", "rc44", "LOKI 91", "d\xC3\xA9s"}) EXPECT_FALSE(AlgorithmFromName(unknown)) << unknown;
}

// What a run did, seen from outside: whether it asked for the key, whether
// it told of its work's beginning, and what it reported.
struct Observed {
    bool keyAsked = false;
    bool began = false;
    RunOutcome outcome;
};

Observed Observe(RunRequest r, const std::string& typed, const TransformOptions& options = {})
{
    Observed seen;
    RunKey key([&](SecretString& k) {
        seen.keyAsked = true;
        k = typed;
        return true;
    });
    r.key = &key;
    RunEvents events;
    events.workBegins = [&seen] {
        seen.began = true;
        return true;
    };
    seen.outcome = ExecuteRun(r, options, events);
    return seen;
}

// The refusals that need no key come before the key is asked for (a prompt
// for a run that cannot start would be in vain), in the original's order:
// the same file first, so equal paths with an empty key report the same
// file. None of them tells of work begun, so the dialog shows no wait cursor.
TEST(ExecuteRun, RefusalsComeInTheirOrderAndTheKeyOnlyAfterThoseThatNeedNone)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "some plain text");
    test::WriteFile(dir / "old", "old");
    auto request = [&dir](std::string source, std::string target, TargetPolicy policy = {}) {
        RunRequest r;
        r.source = FileRef::Path(source.empty() ? "" : dir / source);
        r.target = FileRef::Path(target.empty() ? "" : dir / target);
        r.algorithm = Algorithm::IDEA;
        r.policy = policy;
        return r;
    };
    struct Case {
        const char* name;
        RunRequest request;
        std::string key;
        Refusal refusal;
        const char* message;
        bool keyAsked;
    };
    const Case cases[] = {
        {"same text but for case", request("plain", "PLAIN"), "", Refusal::SameFile,
         "Quelldatei und Zieldatei sind ein und dieselbe Datei.", false},
        {"two empty fields", request("", ""), "k", Refusal::SameFile,
         "Quelldatei und Zieldatei sind ein und dieselbe Datei.", false},
        {"existing target, not to be replaced", request("plain", "old"), "", Refusal::TargetExists,
         "Die Zieldatei gibt es schon!", false},
        {"empty key", request("plain", "new"), "", Refusal::EmptyKey, "Bitte geben Sie einen Schlüssel ein!", true},
        {"existing target replaced, empty key", request("plain", "old", {.replace = true}), "", Refusal::EmptyKey,
         "Bitte geben Sie einen Schlüssel ein!", true},
        {"key outside Windows-1252", request("plain", "new"), "\xCE\xA9", Refusal::KeyNotWindows1252,
         "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed seen = Observe(c.request, c.key);
        EXPECT_EQ(seen.outcome.refusal, c.refusal);
        EXPECT_EQ(seen.outcome.message, c.message);
        EXPECT_EQ(seen.outcome.caption, "Fehler");
        EXPECT_EQ(seen.outcome.status, "Ausführung war NICHT erfolgreich!!!");
        EXPECT_EQ(seen.keyAsked, c.keyAsked);
        EXPECT_FALSE(seen.began);
        EXPECT_FALSE(seen.outcome.result);
    }
    EXPECT_EQ(test::ReadFile(dir / "old"), test::Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(test::Exists(dir / "new"));
}

// A terminal as target: no key is asked for, whatever name leads to it.
TEST(ExecuteRun, TerminalTargetIsRefusedBeforeTheKeyUnlessAllowed)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "x");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const std::string name = ::ptsname(terminal);
    const int other = ::open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    for (const FileRef& target : {FileRef::Path(name), FileRef::Descriptor(other, "(Standardausgabe)")}) {
        SCOPED_TRACE(target.path);
        RunRequest r;
        r.source = FileRef::Path(dir / "plain");
        r.target = target;
        r.algorithm = Algorithm::RC4;
        const Observed refused = Observe(r, "k");
        EXPECT_EQ(refused.outcome.refusal, Refusal::TerminalTarget);
        EXPECT_EQ(refused.outcome.failed, FailedFile::Target);
        EXPECT_FALSE(refused.keyAsked);
        r.policy.terminal = true;
        const Observed allowed = Observe(r, "k");
        EXPECT_TRUE(allowed.outcome.Succeeded()) << allowed.outcome.message;
        EXPECT_TRUE(allowed.began);
    }
    ::close(other);
    ::close(terminal);
}

// Every status, message and caption a run can end with after its key,
// spelt out as the user reads them: the table of texts in the code is
// checked here against the wording, not against itself.
TEST(ExecuteRun, EveryOutcomeInTheUsersWords)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(1000));
    test::WriteFile(dir / "short", "too short");
    auto request = [&dir](std::string source, std::string target, Direction direction) {
        RunRequest r;
        r.source = FileRef::Path(dir / source);
        r.target = FileRef::Path(dir / target);
        r.direction = direction;
        r.algorithm = Algorithm::IDEA;
        r.policy.replace = true;
        return r;
    };
    auto failingAt = [](test::FailingFileLayer::Op op) {
        return [op](const RunRequest& r) {
            test::FailingFileLayer files(op, 1, EIO);
            TransformOptions o;
            o.files = &files;
            return Observe(r, "Schl\xC3\xBCssel", o);
        };
    };
    auto plainRun = [](const RunRequest& r) { return Observe(r, "Schl\xC3\xBCssel"); };
    struct Case {
        const char* name;
        RunRequest request;
        std::function<Observed(const RunRequest&)> run;
        const char* status;
        const char* message;  // nullptr: no message box
        const char* caption;
        FailedFile failed;
    };
    const char* failed = "Ausführung war NICHT erfolgreich!!!";
    RunRequest noAlgorithm = request("plain", "out", Direction::Encrypt);
    noAlgorithm.algorithm.reset();
    const Case cases[] = {
        {"success", request("plain", "out", Direction::Encrypt), plainRun, "Ausführung war erfolgreich!!!", nullptr,
         nullptr, FailedFile::None},
        {"cancelled", request("plain", "out", Direction::Encrypt),
         [](const RunRequest& r) {
             TransformOptions o;
             o.progress = [](std::uint64_t, std::uint64_t) { return false; };
             return Observe(r, "k", o);
         },
         "Ausführung wurde abgebrochen.", nullptr, nullptr, FailedFile::None},
        {"no source", request("missing", "out", Direction::Encrypt), plainRun, failed,
         "Konnte Quelldatei nicht öffnen!", "Fehler beim Verschlüsseln", FailedFile::Source},
        {"no target directory", request("plain", "no/dir/out", Direction::Decrypt), plainRun, failed,
         "Konnte Zieldatei nicht öffnen!", "Fehler beim Entschlüsseln", FailedFile::Target},
        {"read fails", request("plain", "out", Direction::Encrypt), failingAt(test::FailingFileLayer::Op::Read), failed,
         "Konnte Quelldatei nicht lesen!", "Fehler beim Verschlüsseln", FailedFile::Source},
        {"write fails", request("plain", "out", Direction::Encrypt), failingAt(test::FailingFileLayer::Op::Write),
         failed, "Konnte Zieldatei nicht schreiben!", "Fehler beim Verschlüsseln", FailedFile::Target},
        {"no container", request("short", "out", Direction::Decrypt), plainRun, failed,
         "Quelldatei ist keine verschlüsselte Datei!", "Fehler beim Entschlüsseln", FailedFile::Source},
        {"no algorithm", noAlgorithm, plainRun, failed, "", "Fehler beim Verschlüsseln", FailedFile::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink((dir / "out").c_str());
        const Observed seen = c.run(c.request);
        EXPECT_TRUE(seen.keyAsked);
        EXPECT_TRUE(seen.began) << "the work's beginning was not told";
        EXPECT_EQ(seen.outcome.status, c.status);
        EXPECT_EQ(seen.outcome.showMessage, c.message != nullptr);
        EXPECT_EQ(seen.outcome.failed, c.failed);
        if (c.message) {
            EXPECT_EQ(seen.outcome.message, c.message);
            EXPECT_EQ(seen.outcome.caption, c.caption);
        }
    }
}

// The dispatch table: every algorithm in both directions reaches its own
// transform, a key typed as UTF-8 arrives as its Windows-1252 bytes, and
// RC4 ignores the direction.
TEST(ExecuteRun, EveryAlgorithmRoundTripsWithTheConvertedKey)
{
    TempDir dir;
    const test::Bytes plain = test::PatternBytes(1000);
    test::WriteFile(dir / "plain", plain);
    for (Algorithm a : kAllAlgorithms) {
        SCOPED_TRACE(AlgorithmName(a));
        RunRequest r;
        r.source = FileRef::Path(dir / "plain");
        r.target = FileRef::Path(dir / "box");
        r.algorithm = a;
        r.policy.replace = true;
        ASSERT_TRUE(Observe(r, "Schl\xC3\xBCssel").outcome.Succeeded());
        // The same key as the original system held it, straight to the transform.
        ASSERT_TRUE(RunAlgorithm(a, Direction::Decrypt, "Schl\xFCssel", FileRef::Path(dir / "box"),
                                 FileRef::Path(dir / "back"))
                        .Done());
        EXPECT_EQ(test::ReadFile(dir / "back"), plain);
        if (a == Algorithm::RC4) {
            r.direction = Direction::Decrypt;
            r.target = FileRef::Path(dir / "box2");
            ASSERT_TRUE(Observe(r, "Schl\xC3\xBCssel").outcome.Succeeded());
            EXPECT_EQ(test::ReadFile(dir / "box2"), test::ReadFile(dir / "box"));
        }
    }
}

// A caller may stop the run when its work is about to begin: nothing is read
// or written then.
TEST(ExecuteRun, StoppedWhereTheWorkBeginsTouchesNothing)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "x");
    RunKey key(TypedKey("k"));
    const RunRequest r = test::PathRequest(dir / "plain", dir / "out", Algorithm::RC4, key);
    test::FailingFileLayer counting;
    TransformOptions o;
    o.files = &counting;
    RunEvents events;
    events.workBegins = [] { return false; };
    const RunOutcome outcome = ExecuteRun(r, o, events);
    EXPECT_EQ(outcome.result, TransformResult::Cancelled);
    EXPECT_EQ(outcome.status, "Ausführung wurde abgebrochen.");
    EXPECT_FALSE(outcome.showMessage);
    EXPECT_EQ(counting.calls(), 0);
    EXPECT_FALSE(test::Exists(dir / "out"));
}

}  // namespace
}  // namespace zarvelo
