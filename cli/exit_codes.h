#pragma once

#include <signal.h>

#include <array>

namespace zarvelo::cli {

// The exit status of zarvelo-cli, one per kind of failure, so that scripts
// can tell a wrong call from a missing file. The numbers are an interface:
// keep them, add new ones at the end. The man page lists them too.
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
    kExitNotRecognised = 12,   // identify, -a auto: no algorithm gives recognisable content
    kExitAmbiguous = 13,       // identify, -a auto: more than one does
    kExitSomeFailed = 14,      // -o DIR: some of the files failed, the others are done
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

// 128 + the signal, as shells count; the numbers above are Linux's.
static_assert(kExitHangUp == 128 + SIGHUP && kExitInterrupted == 128 + SIGINT && kExitQuit == 128 + SIGQUIT &&
              kExitBrokenPipe == 128 + SIGPIPE && kExitTerminated == 128 + SIGTERM && kExitUser2 == 128 + SIGUSR2 &&
              kExitAlarm == 128 + SIGALRM && kExitCpuLimit == 128 + SIGXCPU &&
              kExitVirtualAlarm == 128 + SIGVTALRM && kExitProfilingAlarm == 128 + SIGPROF);

struct ExitCodeText {
    int code;
    const char* text;
};

// The table of --help.
inline constexpr std::array<ExitCodeText, 25> kExitCodeTexts = {{
    {kExitDone, "erfolgreich ausgeführt"},
    {kExitFailure, "sonstiger Fehler"},
    {kExitUsage, "falscher Aufruf (es wurde keine Datei angerührt)"},
    {kExitSameFile, "Quelldatei und Zieldatei sind ein und dieselbe Datei"},
    {kExitNoKey, "kein Schlüssel, leerer Schlüssel, Schlüsseldatei nicht lesbar, Eingaben verschieden oder "
                 "Abfrage abgebrochen"},
    {kExitKeyEncoding, "der Schlüssel enthält Zeichen außerhalb von Windows-1252"},
    {kExitSourceNotOpened, "Quelldatei konnte nicht geöffnet werden"},
    {kExitTargetNotOpened, "Zieldatei konnte nicht geöffnet werden"},
    {kExitSourceNotRead, "Quelldatei konnte nicht gelesen werden"},
    {kExitTargetNotWritten, "Zieldatei konnte nicht geschrieben werden"},
    {kExitNotAContainer, "Quelldatei ist keine verschlüsselte Datei"},
    {kExitTargetExists, "die Zieldatei gibt es schon (ersetzt wird sie nur mit --force)"},
    {kExitNotRecognised, "identify, -a auto: kein Algorithmus ergibt einen erkennbaren Inhalt"},
    {kExitAmbiguous, "identify, -a auto: mehr als ein Algorithmus ergibt einen erkennbaren Inhalt"},
    {kExitSomeFailed, "-o ORDNER: einige Dateien sind fehlgeschlagen (Gründe auf der Standardfehlerausgabe)"},
    {kExitHangUp, "abgebrochen durch SIGHUP"},
    {kExitInterrupted, "abgebrochen durch SIGINT (Strg+C)"},
    {kExitQuit, "abgebrochen durch SIGQUIT"},
    {kExitUser2, "abgebrochen durch SIGUSR2"},
    {kExitBrokenPipe, "abgebrochen durch SIGPIPE (der Leser der Ausgabe ist fort)"},
    {kExitAlarm, "abgebrochen durch SIGALRM (etwa timeout -s ALRM)"},
    {kExitTerminated, "abgebrochen durch SIGTERM"},
    {kExitCpuLimit, "abgebrochen durch SIGXCPU (Grenze der Rechenzeit, ulimit -t)"},
    {kExitVirtualAlarm, "abgebrochen durch SIGVTALRM"},
    {kExitProfilingAlarm, "abgebrochen durch SIGPROF"},
}};

}  // namespace zarvelo::cli
