// A run without a window: the key preparation, the names of the algorithms
// and the outcomes of transforms.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string_view>

#include "core/run/messages.h"
#include "core/run/run.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::TempDir;

TEST(Run, TypedKeyBecomesWindows1252AndLeavesNoCopy)
{
    RunRequest r;
    std::string typed = "Schl\xC3\xBCssel \xE2\x82\xAC";
    const std::string_view typedBytes(typed.data(), typed.size());  // the buffer, still ours once wiped
    EXPECT_FALSE(TakeKeyText(r, typed));
    EXPECT_EQ(r.keyText, "Schl\xFCssel \x80");
    EXPECT_EQ(typedBytes.find_first_not_of('\0'), std::string_view::npos) << "the typed key is not wiped";

    RunRequest refusedRequest;
    std::string omega = "\xCE\xA9mega";
    const std::string_view omegaBytes(omega.data(), omega.size());
    const auto refused = TakeKeyText(refusedRequest, omega);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, Refusal::KeyNotWindows1252);
    EXPECT_EQ(refused->status, messages::kStatusFailure);
    EXPECT_EQ(refused->message, messages::kKeyNotWindows1252);
    EXPECT_EQ(refused->caption, messages::kCaptionError);
    EXPECT_TRUE(refused->showMessage);
    EXPECT_TRUE(refusedRequest.keyText.empty());
    EXPECT_EQ(omegaBytes.find_first_not_of('\0'), std::string_view::npos);
}

TEST(Algorithms, OneNameEachFoundInAnyCase)
{
    std::set<std::string_view> names;
    for (Algorithm a : kAllAlgorithms) {
        names.insert(AlgorithmName(a));
        EXPECT_EQ(AlgorithmFromName(AlgorithmName(a)), a);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"Blowfish", "DES", "GOST", "IDEA", "Loki91", "RC4"}));
    EXPECT_EQ(AlgorithmFromName("loki91"), Algorithm::Loki91);
    EXPECT_EQ(AlgorithmFromName("bLoWfIsH"), Algorithm::Blowfish);
    for (const char* unknown : {"", "loki", "rc44", "LOKI 91", "d\xC3\xA9s"}) EXPECT_FALSE(AlgorithmFromName(unknown)) << unknown;
}

// Every status, message and caption a run can end with, spelt out as the
// user reads them: the table of texts in the code is checked here against
// the wording, not against itself.
TEST(Run, EveryOutcomeInTheUsersWords)
{
    TempDir dir;
    test::WriteFile(dir / "plain", test::PatternBytes(1000));
    test::WriteFile(dir / "short", "too short");
    auto request = [&dir](std::string source, std::string target, Direction direction, std::string key = "Schl\xFCssel") {
        RunRequest r;
        r.source = FileRef::Path(dir / source);
        r.target = FileRef::Path(dir / target);
        r.direction = direction;
        r.algorithm = Algorithm::IDEA;
        r.keyText = std::move(key);
        return r;
    };
    auto failingAt = [](test::FailingFileLayer::Op op) {
        return [op](const RunRequest& r) {
            test::FailingFileLayer files(op, 1, EIO);
            TransformOptions o;
            o.files = &files;
            return ExecuteRequest(r, o);
        };
    };
    auto plainRun = [](const RunRequest& r) { return ExecuteRequest(r); };
    struct Case {
        const char* name;
        RunRequest request;
        std::function<RunOutcome(const RunRequest&)> run;
        const char* status;
        const char* message;  // nullptr: no message box
        const char* caption;
    };
    const char* failed = "Ausführung war NICHT erfolgreich!!!";
    RunRequest noAlgorithm = request("plain", "out", Direction::Encrypt);
    noAlgorithm.algorithm.reset();
    const Case cases[] = {
        {"success", request("plain", "out", Direction::Encrypt), plainRun, "Ausführung war erfolgreich!!!", nullptr, nullptr},
        {"cancelled", request("plain", "out", Direction::Encrypt),
         [](const RunRequest& r) {
             TransformOptions o;
             o.progress = [](std::uint64_t, std::uint64_t) { return false; };
             return ExecuteRequest(r, o);
         },
         "Ausführung wurde abgebrochen.", nullptr, nullptr},
        {"same file", request("plain", "plain", Direction::Encrypt), plainRun, failed,
         "Quelldatei und Zieldatei sind ein und dieselbe Datei.", "Fehler"},
        {"empty key", request("plain", "out", Direction::Encrypt, ""), plainRun, failed,
         "Bitte geben Sie einen Schlüssel ein!", "Fehler"},
        {"key outside Windows-1252", {},
         [](const RunRequest&) {
             RunRequest r;
             std::string typed = "\xCE\xA9";
             return TakeKeyText(r, typed).value_or(RunOutcome{});
         },
         failed, "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!", "Fehler"},
        {"no source", request("missing", "out", Direction::Encrypt), plainRun, failed,
         "Konnte Quelldatei nicht öffnen!", "Fehler beim Verschlüsseln"},
        {"no target directory", request("plain", "no/dir/out", Direction::Decrypt), plainRun, failed,
         "Konnte Zieldatei nicht öffnen!", "Fehler beim Entschlüsseln"},
        {"read fails", request("plain", "out", Direction::Encrypt), failingAt(test::FailingFileLayer::Op::Read), failed,
         "Konnte Quelldatei nicht lesen!", "Fehler beim Verschlüsseln"},
        {"write fails", request("plain", "out", Direction::Encrypt), failingAt(test::FailingFileLayer::Op::Write),
         failed, "Konnte Zieldatei nicht schreiben!", "Fehler beim Verschlüsseln"},
        {"no container", request("short", "out", Direction::Decrypt), plainRun, failed,
         "Quelldatei ist keine verschlüsselte Datei!", "Fehler beim Entschlüsseln"},
        {"no algorithm", noAlgorithm, plainRun, failed, "", "Fehler beim Verschlüsseln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome o = c.run(c.request);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.showMessage, c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(o.message, c.message);
            EXPECT_EQ(o.caption, c.caption);
        }
    }
}

TEST(Run, ShortContainerAndRc4DirectionsAndCancel)
{
    TempDir dir;
    test::WriteFile(dir / "short", "too short");
    test::WriteFile(dir / "plain", test::PatternBytes(1000));
    RunRequest r;
    r.keyText = "key";
    r.direction = Direction::Decrypt;

    r.algorithm = Algorithm::IDEA;
    r.source = FileRef::Path(dir / "short");
    r.target = FileRef::Path(dir / "out");
    RunOutcome o = ExecuteRequest(r);
    EXPECT_EQ(o.result, TransformResult::NotAContainer);
    EXPECT_EQ(o.message, messages::kNotAContainer);
    EXPECT_EQ(o.caption, messages::kCaptionDecrypt);

    // RC4 ignores the direction.
    r.algorithm = Algorithm::RC4;
    r.source = FileRef::Path(dir / "plain");
    ASSERT_TRUE(ExecuteRequest(r).Succeeded());
    r.direction = Direction::Encrypt;
    r.target = FileRef::Path(dir / "out2");
    ASSERT_TRUE(ExecuteRequest(r).Succeeded());
    EXPECT_EQ(test::ReadFile(dir / "out"), test::ReadFile(dir / "out2"));

    TransformOptions cancel;
    cancel.progress = [](std::uint64_t, std::uint64_t) { return false; };
    o = ExecuteRequest(r, cancel);
    EXPECT_EQ(o.result, TransformResult::Cancelled);
    EXPECT_EQ(o.status, messages::kStatusCancelled);
    EXPECT_FALSE(o.showMessage);
}

}  // namespace
}  // namespace zarvelo
