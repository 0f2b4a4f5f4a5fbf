// A run as the dialog drives it, through a host that records every call.

#include <gtest/gtest.h>

#include <map>

#include "core/run/messages.h"
#include "res/resource.h"
#include "tests/test_support.h"
#include "ui/run_host.h"

namespace zarvelo {
namespace {

using test::TempDir;

// Runs ExecuteRun against a host made of two maps and a log, which fixes both what a run tells the
// user and the order in which it asks. A test fills `fields` and `checked`, calls ExecuteRun and
// then looks at `calls`, where each override has left one line. The wording of those lines is
// shared with the expected lists below, so a prefix changed here has to change there too. The log
// only grows, so each run needs a host of its own.
class RecordingHost : public RunHost {
public:
    std::map<Field, std::string> fields;
    std::map<int, bool> checked;
    std::vector<std::string> calls;

    std::string ReadText(Field f) override
    {
        // A field that is neither source nor target is logged as the key. The texts themselves
        // stay out of the log.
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
        // operator[] adds false for a button the test did not name, so a test lists only the
        // buttons that are checked.
        return checked[id];
    }
};

// The whole log of a run refused before BeginWait. All three fields are read even where the first
// two decide, and the caption is the plain "Fehler" because the direction has not been asked yet.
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
    // Names that differ only in case count as the same file, and so do two empty names. The last
    // key is a Greek capital omega in UTF-8, a letter Windows-1252 has no byte for.
    const Case cases[] = {
        {"/tmp/A.txt", "/tmp/a.TXT", "", messages::kSameFile},  // same file wins over the empty key
        {"", "", "key", messages::kSameFile},
        {"/tmp/a", "/tmp/b", "", messages::kEmptyKey},
        {"/tmp/a", "/tmp/b", "\xCE\xA9", messages::kKeyNotWindows1252},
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
    // Three algorithms are checked at once, and the map's own order plays no part. The run asks
    // for IDEA and LOKI91, stops at GOST and never asks for DES or RC4. IDC_ENCRYPT is not listed,
    // so the run decrypts, which the caption below shows.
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
        {dir / "missing", dir / "out", true, messages::kStatusFailure, "message Konnte Quelldatei nicht öffnen! / Fehler beim Verschlüsseln"},
        {dir / "missing", dir / "out", false, messages::kStatusFailure, "message Konnte Quelldatei nicht öffnen! / Fehler beim Entschlüsseln"},
        {dir / "plain", dir / "no/dir/out", true, messages::kStatusFailure, "message Konnte Zieldatei nicht öffnen! / Fehler beim Verschlüsseln"},
        {dir / "plain", dir / "out", true, messages::kStatusSuccess, ""},
    };
    for (int button : {IDC_IDEA, IDC_LOKI91, IDC_GOST, IDC_BLOWFISH, IDC_DES, IDC_RC4}) {
        for (const auto& c : cases) {
            RecordingHost host;
            // The key holds an ü as two UTF-8 bytes. Windows-1252 has that letter, so the key
            // passes and the run gets as far as the files.
            host.fields = {{RunHost::Field::Source, c.source}, {RunHost::Field::Target, c.target}, {RunHost::Field::Key, "Schl\xC3\xBCssel"}};
            host.checked = {{IDC_ENCRYPT, c.encrypt}, {button, true}};
            ExecuteRun(host);
            // Without three entries the unsigned index size() - 3 below would wrap around.
            ASSERT_GE(host.calls.size(), 3u);
            EXPECT_EQ(host.calls.back(), "end wait");
            // Success ends with status, "end wait"; failure with status, message, "end wait". The
            // entry before the last is therefore the status in one case and the message in the
            // other.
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
    // Two blanks stand before the slash because the message text is empty: "message " + "" + " /
    // ".
    EXPECT_EQ(host.calls[host.calls.size() - 2], "message  / Fehler beim Verschlüsseln");
    EXPECT_FALSE(test::Exists(dir / "out"));
}

}  // namespace
}  // namespace zarvelo
