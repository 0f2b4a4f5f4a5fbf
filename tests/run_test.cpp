// A run as the dialog drives it, through a host that records every call.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/run.h"
#include "core/texts.h"
#include "res/resource.h"
#include "tests/failing_file_layer.h"
#include "tests/test_support.h"

namespace zarvelo {
namespace {

using test::TempDir;

class RecordingHost : public RunHost {
public:
    std::map<Field, std::string> fields;
    std::map<int, bool> checked;
    std::vector<std::string> calls;

    std::string ReadText(Field f) override
    {
        calls.push_back(f == Field::Source ? "read source" : f == Field::Target ? "read target" : "read key");
        return fields[f];
    }
    void SetStatus(const std::string& text) override { calls.push_back("status " + text); }
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        calls.push_back("message " + text + " / " + caption);
    }
    void BeginWait() override { calls.push_back("begin wait"); }
    void EndWait() override { calls.push_back("end wait"); }
    bool IsChecked(int id) override
    {
        calls.push_back("checked? " + std::to_string(id));
        return checked[id];
    }
};

std::vector<std::string> Refused(const std::string& message)
{
    return {"status Bitte haben Sie Geduld...",
            "read source",
            "read target",
            "read key",
            "status Ausführung war NICHT erfolgreich!!!",
            "message " + message + " / Fehler"};
}

TEST(ExecuteRun, EarlyRefusalsComeBeforeAnyWaitOrButton)
{
    struct Case {
        std::string source, target, key, message;
    };
    const Case cases[] = {
        {"/tmp/A.txt", "/tmp/a.TXT", "", texts::kSameFile},  // same file wins over the empty key
        {"", "", "key", texts::kSameFile},
        {"/tmp/a", "/tmp/b", "", texts::kEmptyKey},
        {"/tmp/a", "/tmp/b", "\xCE\xA9", texts::kKeyNotWindows1252},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        host.fields = {{RunHost::Field::Source, c.source}, {RunHost::Field::Target, c.target}, {RunHost::Field::Key, c.key}};
        ExecuteRun(host);
        EXPECT_EQ(host.calls, Refused(c.message)) << c.message;
    }
}

TEST(ExecuteRun, AlgorithmsAreAskedInDispatchOrderAndTheFirstCheckedWins)
{
    TempDir dir;
    RecordingHost host;
    host.fields = {{RunHost::Field::Source, dir / "missing"}, {RunHost::Field::Target, dir / "out"}, {RunHost::Field::Key, " "}};
    host.checked = {{IDC_GOST, true}, {IDC_DES, true}, {IDC_RC4, true}};
    ExecuteRun(host);
    const std::vector<std::string> expected = {
        "status Bitte haben Sie Geduld...",
        "read source",
        "read target",
        "read key",
        "begin wait",
        "checked? " + std::to_string(IDC_ENCRYPT),
        "checked? " + std::to_string(IDC_IDEA),
        "checked? " + std::to_string(IDC_LOKI91),
        "checked? " + std::to_string(IDC_GOST),
        "status Ausführung war NICHT erfolgreich!!!",
        "message Konnte Quelldatei nicht öffnen! / Fehler beim Entschlüsseln",
        "end wait",
    };
    EXPECT_EQ(host.calls, expected);
}

TEST(ExecuteRun, FailureTableForEveryAlgorithm)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "some plain text");
    test::WriteFile(dir / "short", "too short");
    struct Case {
        std::string source, target;
        bool encrypt;
        std::string expectStatus, expectMessage;
    };
    const Case cases[] = {
        {dir / "missing", dir / "out", true, texts::kStatusFailure, "message Konnte Quelldatei nicht öffnen! / Fehler beim Verschlüsseln"},
        {dir / "missing", dir / "out", false, texts::kStatusFailure, "message Konnte Quelldatei nicht öffnen! / Fehler beim Entschlüsseln"},
        {dir / "plain", dir / "no/dir/out", true, texts::kStatusFailure, "message Konnte Zieldatei nicht öffnen! / Fehler beim Verschlüsseln"},
        {dir / "plain", dir / "out", true, texts::kStatusSuccess, ""},
    };
    for (int button : {IDC_IDEA, IDC_LOKI91, IDC_GOST, IDC_BLOWFISH, IDC_DES, IDC_RC4}) {
        for (const auto& c : cases) {
            RecordingHost host;
            host.fields = {{RunHost::Field::Source, c.source}, {RunHost::Field::Target, c.target}, {RunHost::Field::Key, "Schl\xC3\xBCssel"}};
            host.checked = {{IDC_ENCRYPT, c.encrypt}, {button, true}};
            ExecuteRun(host);
            ASSERT_GE(host.calls.size(), 3u);
            EXPECT_EQ(host.calls.back(), "end wait");
            const auto& last = host.calls[host.calls.size() - 2];
            if (c.expectMessage.empty()) {
                EXPECT_EQ(last, "status " + c.expectStatus) << button;
            } else {
                EXPECT_EQ(host.calls[host.calls.size() - 3], "status " + c.expectStatus) << button;
                EXPECT_EQ(last, c.expectMessage) << button;
            }
        }
    }
}

TEST(ExecuteRun, NoAlgorithmShowsOnlyTheCaption)
{
    TempDir dir;
    test::WriteFile(dir / "plain", "x");
    RecordingHost host;
    host.fields = {{RunHost::Field::Source, dir / "plain"}, {RunHost::Field::Target, dir / "out"}, {RunHost::Field::Key, "k"}};
    host.checked = {{IDC_ENCRYPT, true}};
    ExecuteRun(host);
    EXPECT_EQ(host.calls[host.calls.size() - 2], "message  / Fehler beim Verschlüsseln");
    EXPECT_FALSE(test::Exists(dir / "out"));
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
        {"key outside Windows-1252", {}, [](const RunRequest&) { return KeyEncodingRefusal(); }, failed,
         "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!", "Fehler"},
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

    // And the line shown while a run works.
    RecordingHost host;
    ExecuteRun(host);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front(), "status Bitte haben Sie Geduld...");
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
    EXPECT_EQ(o.message, texts::kNotAContainer);
    EXPECT_EQ(o.caption, texts::kCaptionDecrypt);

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
    EXPECT_EQ(o.status, texts::kStatusCancelled);
    EXPECT_FALSE(o.showMessage);
}

}  // namespace
}  // namespace zarvelo
