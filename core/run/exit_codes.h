#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include "core/run/algorithm_judge.h"
#include "core/run/run_outcome.h"

namespace zarvelo {

// The exit status of zarvelo-cli and of the page's command for scripts, one
// per kind of failure, so that scripts can tell a wrong call from a missing
// file. The numbers are an interface: keep them, add new ones at the end.
// zarvelo-cli's help and man page list them from kExitCodeTexts below.
enum ExitCode : int {
    kExitDone = 0,
    kExitFailure = 1,          // a failure without a kind of its own
    kExitUsage = 2,            // a wrong call, nothing was touched
    kExitSameFile = 3,
    kExitNoKey = 4,            // no key, an empty key, an unreadable key file, two different keys typed, Ctrl-D
    kExitKeyEncoding = 5,      // the key holds characters outside Windows-1252
    kExitSourceNotOpened = 6,
    kExitTargetNotOpened = 7,
    kExitSourceNotRead = 8,
    kExitTargetNotWritten = 9,
    kExitNotAContainer = 10,
    kExitTargetExists = 11,    // the target is an existing file, and --force was not given
    kExitNotRecognised = 12,   // identify, -a auto: no algorithm gives recognisable content; recover: no key found
    kExitAmbiguous = 13,       // identify, -a auto: more than one does
    kExitSomeFailed = 14,      // -t DIR: some of the files failed, the others are done
    kExitHangUp = 129,         // SIGHUP, 128 + 1 as shells count
    kExitInterrupted = 130,    // SIGINT
    kExitQuit = 131,           // SIGQUIT
    kExitBrokenPipe = 141,     // SIGPIPE
    kExitTerminated = 143,     // SIGTERM
    kExitUser2 = 140,          // SIGUSR2
    kExitAlarm = 142,          // SIGALRM, as timeout -s ALRM sends it
    kExitCpuLimit = 152,       // SIGXCPU, ulimit -t
    kExitVirtualAlarm = 154,   // SIGVTALRM
    kExitProfilingAlarm = 155, // SIGPROF
};

// 128 + the signal, as shells count; the numbers above are Linux's, and
// Windows' console events are counted as the signals they stand for.
#ifndef _WIN32
static_assert(kExitHangUp == 128 + SIGHUP && kExitInterrupted == 128 + SIGINT && kExitQuit == 128 + SIGQUIT &&
              kExitBrokenPipe == 128 + SIGPIPE && kExitTerminated == 128 + SIGTERM && kExitUser2 == 128 + SIGUSR2 &&
              kExitAlarm == 128 + SIGALRM && kExitCpuLimit == 128 + SIGXCPU &&
              kExitVirtualAlarm == 128 + SIGVTALRM && kExitProfilingAlarm == 128 + SIGPROF);
#endif

// A row of the table that the help prints and the man page's RÜCKGABEWERT
// is made from. Texts may mark words as the command line's declaration
// does (cli/commands.h); `details` is what only the man page says.
struct ExitCodeText {
    int code;
    const char* text;
    const char* details = nullptr;
};

inline constexpr ExitCodeText kExitCodeTexts[] = {
    {kExitDone, "erfolgreich ausgeführt"},
    {kExitFailure, "sonstiger Fehler"},
    {kExitUsage, "falscher Aufruf (es wurde keine Datei angerührt)",
     "Auch ein Terminal als Ziel ohne `--force` und eine Schlüsseldatei, die Quelle, Ziel oder ein Terminal ist."},
    {kExitSameFile, "Quelldatei und Zieldatei sind ein und dieselbe Datei",
     "Gleicher Name bis auf Groß- und Kleinschreibung, oder dieselbe Datei über einen Link."},
    {kExitNoKey, "kein Schlüssel, leerer Schlüssel, Schlüsseldatei nicht lesbar, Eingaben verschieden oder "
                 "Abfrage abgebrochen"},
    {kExitKeyEncoding, "der Schlüssel enthält Zeichen außerhalb von Windows-1252"},
    {kExitSourceNotOpened, "Quelldatei konnte nicht geöffnet werden"},
    {kExitTargetNotOpened, "Zieldatei konnte nicht geöffnet werden",
     "Auch ein Ziel, das sich nur an Ort und Stelle überschreiben ließe, ohne `--in-place` (siehe `ZIEL`)."},
    {kExitSourceNotRead, "Quelldatei konnte nicht gelesen werden"},
    {kExitTargetNotWritten, "Zieldatei konnte nicht geschrieben werden",
     "Etwa bei voller Platte oder an einer Grenze der Dateigröße (`ulimit -f`); auch wenn die Ausgabe auf der "
     "Standardausgabe nicht ankommt, etwa die Zeilen von `identify` (`--help` und `--version` enden dann mit 1)."},
    {kExitNotAContainer, "Quelldatei ist keine verschlüsselte Datei", "Sie ist kürzer als 24 Bytes."},
    {kExitTargetExists, "die Zieldatei gibt es schon (ersetzt wird sie nur mit `--force`)",
     "Auch eine, die erst während des Laufs entstanden ist; dann bleibt sie, wie sie ist."},
    {kExitNotRecognised, "`identify`, `-a auto`: kein Algorithmus ergibt einen erkennbaren Inhalt; `recover`: "
                         "kein Schlüssel gefunden",
     "Bei `identify` und `recover` für mindestens eine Datei."},
    {kExitAmbiguous, "`identify`, `-a auto`: mehr als ein Algorithmus ergibt einen erkennbaren Inhalt"},
    {kExitSomeFailed, "`-t` *ORDNER*: einige Dateien sind fehlgeschlagen (Gründe auf der Standardfehlerausgabe)",
     "Die übrigen sind fertig."},
    {kExitHangUp, "abgebrochen durch SIGHUP"},
    {kExitInterrupted, "abgebrochen durch SIGINT (Strg+C)"},
    {kExitQuit, "abgebrochen durch SIGQUIT"},
    {kExitUser2, "abgebrochen durch SIGUSR2"},
    {kExitBrokenPipe, "abgebrochen durch SIGPIPE (der Leser der Ausgabe ist fort)"},
    {kExitAlarm, "abgebrochen durch SIGALRM (etwa `timeout -s ALRM`)"},
    {kExitTerminated, "abgebrochen durch SIGTERM"},
    {kExitCpuLimit, "abgebrochen durch SIGXCPU (Grenze der Rechenzeit, `ulimit -t`)"},
    {kExitVirtualAlarm, "abgebrochen durch SIGVTALRM"},
    {kExitProfilingAlarm, "abgebrochen durch SIGPROF"},
};

// The code for a run's outcome. A cancelled run is a failure here: the front
// end that cancels by a signal exits with the signal's code instead.
int ExitCodeFor(const RunOutcome& outcome);

// The code for identify's verdict on one file; kExitDone for Identified.
int ExitCodeFor(Verdict verdict);

}  // namespace zarvelo
