#include "cli/commands.h"

#include <algorithm>
#include <cstdlib>

#include "cli/help_text.h"
#include "cli/report.h"
#include "core/container/cpu_levels.h"

namespace zarvelo::cli {

namespace {

// The names of the algorithms or CPU levels as the command line takes them,
// as a German list, each marked as typed.
std::string AlgorithmWords(std::string_view conjunction)
{
    std::vector<std::string> words;
    for (const Algorithm a : kAllAlgorithms) words.push_back(std::string("`") + CommandLineName(a) + "`");
    return GermanList(words, conjunction);
}

std::string CpuLevelWords(std::string_view conjunction)
{
    std::vector<std::string> words;
    for (const std::string_view name : CpuLevelNames()) words.push_back("`" + std::string(name) + "`");
    return GermanList(words, conjunction);
}

std::vector<Option> Options()
{
    const std::string defaultAlgorithm = CommandLineName(Algorithm::IDEA);  // the dialog's
    return {
        {.shortName = 'a',
         .longName = "algorithm",
         .value = ValueKind::Algorithm,
         .valueName = "ALGORITHMUS",
         .help = AlgorithmWords("oder") + ", in beliebiger Schreibung; Vorgabe: `" + defaultAlgorithm + "`",
         .manual = AlgorithmWords("oder") + ", in beliebiger Groß- und Kleinschreibung.\n"
                   "Vorgabe: `" + defaultAlgorithm + "`.\n"
                   "Entschlüsseln braucht denselben Algorithmus wie das Verschlüsseln.\n"
                   "Beim Entschlüsseln nimmt `-a auto` den Algorithmus, den `identify` für die Quelle findet "
                   "(siehe `ALGORITHMUS ERKENNEN`); findet es keinen oder mehrere, wird nichts geschrieben.",
         .values = &RawCall::algorithm},
        {.shortName = 't',
         .longName = "target-directory",
         .value = ValueKind::Folder,
         .valueName = "ORDNER",
         .help = "Nimmt alle Argumente als Quellen und schreibt jedes Ziel nach ORDNER; vorhandene Ziele ersetzt "
                 "es nur mit --force",
         .manual = "Nimmt alle Argumente als Quellen und schreibt jedes Ziel nach *ORDNER*, den es anlegt, wo er "
                   "fehlt (siehe `VIELE DATEIEN`).\n"
                   "Der Name ist der von `cp`(1) und `mv`(1).",
         .values = &RawCall::targetDirectory},
        {.shortName = 'r',
         .longName = "recursive",
         .help = "Mit -t: nimmt Ordner samt Unterordnern mit",
         .manual = "Mit `-t`: nimmt Ordner samt Unterordnern mit; ohne `-t` wird der Aufruf abgelehnt.",
         .count = &RawCall::recursive},
        {.longName = "mime",
         .help = "Nennt den MIME-Typ des Inhalts statt seiner Beschreibung",
         .manual = "Nennt den MIME-Typ des Inhalts statt seiner Beschreibung.",
         .count = &RawCall::mime},
        {.shortName = 'k',
         .longName = "key-file",
         .value = ValueKind::File,
         .valueName = "DATEI",
         .help = "Liest den Schlüssel aus der ersten Zeile von DATEI (- für die Standardeingabe)",
         .manual = "Liest den Schlüssel aus der ersten Zeile von *DATEI* (siehe `SCHLÜSSEL`); `-` liest ihn von "
                   "der Standardeingabe, dann darf keine Quelle `-` sein.",
         .values = &RawCall::keyFile},
        {.shortName = 'f',
         .longName = "force",
         .help = "Ersetzt ein vorhandenes ZIEL und schreibt auch auf ein Terminal",
         .manual = "Ersetzt ein vorhandenes *ZIEL* (mit `-t` jedes vorhandene Ziel) und schreibt auch auf ein "
                   "Terminal.\n"
                   "Ohne diese Option wird beides abgelehnt.",
         .count = &RawCall::force},
        {.longName = "in-place",
         .help = "Überschreibt ein ZIEL unmittelbar, das sich nicht anders ersetzen lässt (in seinem Ordner darf "
                 "keine neue Datei entstehen, und der temporäre Ordner nimmt das Ergebnis nicht auf); bricht der "
                 "Lauf ab, ist sein alter Inhalt verloren",
         .manual = "Überschreibt ein *ZIEL* unmittelbar, das sich nicht anders ersetzen lässt: in seinem Ordner "
                   "darf keine neue Datei entstehen, und der temporäre Ordner nimmt das Ergebnis nicht auf (siehe "
                   "`ZIEL`).\n"
                   "Bricht der Lauf dann ab, ist der alte Inhalt des Ziels verloren.",
         .count = &RawCall::inPlace},
        {.shortName = 'q',
         .longName = "no-progress",
         .help = "Zeigt keinen Fortschrittsbalken",
         .manual = "Zeigt keinen Fortschrittsbalken.\n"
                   "Sonst erscheint einer auf der Standardfehlerausgabe, wenn sie ein Terminal ist und der Lauf "
                   "länger als etwa eine Sekunde dauert: Prozent, erledigte und gesamte Bytes und die "
                   "verbleibende Zeit.",
         .count = &RawCall::noProgress},
        {.shortName = 'w',
         .longName = "wordlist",
         .value = ValueKind::File,
         .valueName = "WORTLISTE",
         .help = "Probiert jede Zeile von WORTLISTE (UTF-8, - für die Standardeingabe) als Schlüssel",
         .manual = "Probiert jede Zeile von *WORTLISTE* als Schlüssel (siehe `SCHLÜSSEL VERGESSEN`); `-` liest "
                   "sie von der Standardeingabe.\n"
                   "Die Zeilen sind UTF-8 und werden in Windows-1252 umgewandelt; Zeilen, die das nicht erlauben, "
                   "werden gezählt und übersprungen.",
         .values = &RawCall::wordList},
        {.shortName = 'm',
         .longName = "mask",
         .value = ValueKind::Text,
         .valueName = "MASKE",
         .help = "Probiert jeden Schlüssel der MASKE: ?l a-z, ?u A-Z, ?d 0-9, ?s Sonderzeichen, ?a alle vier, ?h "
                 "äöüÄÖÜß, ?? ein Fragezeichen, jedes andere Zeichen für sich",
         .manual = "Probiert jeden Schlüssel der *MASKE*: `?l` steht für a bis z, `?u` für A bis Z, `?d` für 0 bis "
                   "9, `?s` für die übrigen druckbaren ASCII-Zeichen samt Leerzeichen, `?a` für alle vier, `?h` "
                   "für äöüÄÖÜß und `??` für ein Fragezeichen; jedes andere Zeichen steht für sich.",
         .values = &RawCall::mask},
        {.longName = "rules",
         .help = "Mit -w: auch jedes Wort mit großem Anfang, mit einer oder zwei Ziffern oder einer Jahreszahl "
                 "von 1950 bis 2029 dahinter",
         .manual = "Mit `-w`: probiert auch jedes Wort mit großem Anfangsbuchstaben und jedes von beiden mit einer "
                   "Ziffer, zwei Ziffern oder einer Jahreszahl von 1950 bis 2029 dahinter (382 Schlüssel je Wort).",
         .count = &RawCall::rules},
        {.longName = "part",
         .value = ValueKind::Text,
         .valueName = "K/N",
         .help = "Durchsucht nur den K-ten von N gleichen Teilen, damit N Rechner eine Suche teilen",
         .manual = "Durchsucht nur den *K*-ten von *N* gleichen Teilen der Schlüssel, so dass *N* Rechner mit "
                   "`--part 1/`*N* bis `--part `*N*`/`*N* zusammen genau die ganze Suche machen.\n"
                   "Eine Maske wird in Bereiche geteilt, eine Wortliste zeilenweise (Zeile *n* gehört zu Teil "
                   "*n* mod *N* + 1).",
         .values = &RawCall::part},
        {.longName = "skip",
         .value = ValueKind::Text,
         .valueName = "N",
         .help = "Überspringt die ersten N Schlüssel (des Teils), etwa um eine abgebrochene Suche fortzusetzen",
         .manual = "Überspringt die ersten *N* Schlüssel (von `--part` des Teils): eine abgebrochene Suche nennt "
                   "die Zahl, mit der sie fortgesetzt wird.",
         .values = &RawCall::skip},
        {.shortName = 'h',
         .longName = "help",
         .help = "Zeigt diese Hilfe und endet",
         .manual = "Zeigt die Hilfe mit der Tabelle der Rückgabewerte und endet; nach einem Befehl mit dessen "
                   "Optionen.",
         .builtin = Builtin::Help},
        {.shortName = 'V',
         .longName = "version",
         .help = "Zeigt die Version und endet",
         .manual = "Zeigt die Version und endet.",
         .builtin = Builtin::Version},
    };
}

// An option as `line` declares it; the names below are the declaration's own.
const Option& Declared(const CommandLine& line, std::string_view longName)
{
    const Option* option = line.FindLong(longName);
    if (!option) std::abort();
    return *option;
}

TakenOption Take(const CommandLine& line, std::string_view longName)
{
    const Option& option = Declared(line, longName);
    return {&option, option.help, option.value};
}

std::vector<Command> Commands(const CommandLine& line)
{
    const std::vector<std::string> transformUsage = {"[OPTIONEN] QUELLE ZIEL",
                                                     "[OPTIONEN] [-r] -t ORDNER DATEI|ORDNER..."};
    const std::vector<Positional> sourceAndTarget = {
        {"QUELLE", "Quelldatei, `-` für die Standardeingabe", &RawCall::source},
        {"ZIEL", "Zieldatei, `-` für die Standardausgabe", &RawCall::target},
    };
    auto transformOptions = [&](TakenOption algorithm) {
        return std::vector<TakenOption>{Take(line, "help"),        algorithm,
                                        Take(line, "key-file"),    Take(line, "force"),
                                        Take(line, "in-place"),    Take(line, "no-progress"),
                                        Take(line, "target-directory"), Take(line, "recursive")};
    };
    TakenOption decryptAlgorithm = Take(line, "algorithm");
    decryptAlgorithm.help = AlgorithmWords("oder") +
                            ", in beliebiger Schreibung, oder `auto`: der Algorithmus, der mit dem Schlüssel einen "
                            "erkennbaren Inhalt ergibt; Vorgabe: `" + CommandLineName(Algorithm::IDEA) + "`";
    decryptAlgorithm.value = ValueKind::AlgorithmOrAuto;
    TakenOption recoverAlgorithm = Take(line, "algorithm");
    recoverAlgorithm.help = AlgorithmWords("oder") +
                            ", in beliebiger Schreibung, oder `auto`: jeder, den die Größe der Datei zulässt; "
                            "Vorgabe: `auto`";
    recoverAlgorithm.value = ValueKind::AlgorithmOrAuto;

    return {
        {"encrypt", "Verschlüsselt QUELLE nach ZIEL", CommandKind::Transform, Direction::Encrypt, transformUsage,
         transformOptions(Take(line, "algorithm")), sourceAndTarget},
        {"decrypt", "Entschlüsselt QUELLE nach ZIEL", CommandKind::Transform, Direction::Decrypt, transformUsage,
         transformOptions(decryptAlgorithm), sourceAndTarget},
        {"identify",
         "Nennt den Algorithmus jeder verschlüsselten DATEI",
         CommandKind::Identify,
         std::nullopt,
         {"[OPTIONEN] DATEI..."},
         {Take(line, "help"), Take(line, "key-file"), Take(line, "mime")},
         {{"DATEI", "Verschlüsselte Dateien; gelesen wird nur ihr Anfang", nullptr, &RawCall::files}}},
        {"recover",
         "Sucht den vergessenen Schlüssel jeder DATEI",
         CommandKind::Recover,
         std::nullopt,
         {"[OPTIONEN] -w WORTLISTE DATEI...", "[OPTIONEN] -m MASKE DATEI..."},
         {Take(line, "help"), recoverAlgorithm, Take(line, "wordlist"), Take(line, "mask"), Take(line, "rules"),
          Take(line, "part"), Take(line, "skip"), Take(line, "no-progress")},
         {{"DATEI", "Verschlüsselte Dateien, deren Schlüssel gesucht wird", nullptr, &RawCall::files}}},
    };
}

std::vector<EnvironmentVariable> Environment()
{
    const std::vector<std::string_view> levels = CpuLevelNames();
    const std::string lowest(levels.front());
    const std::string highest(levels.back());
    return {
        {"ZARVELO_KEY",
         "Der Schlüssel, wenn `--key-file` fehlt.\n"
         "Auch eine leere Variable zählt; sie wird als leerer Schlüssel abgelehnt.\n"
         "Das Programm löscht ihren Wert aus seiner Umgebung (*/proc/PID/environ*), sobald es startet, auch wenn "
         "eine Schlüsseldatei ihn überflüssig macht."},
        {CpuLevelVariable(),
         std::string("Begrenzt die Befehlssätze, die die Verfahren nutzen: ") + CpuLevelWords("oder") + ", von `" + lowest +
             "` (nur C++, kein SIMD, kein Assembler) bis `" + highest +
             "` (alles, was der Prozessor hat, wie ohne die Variable).\n"
             "Eine Stufe über dem, was der Prozessor hat, läuft als seine höchste; eine leere Variable gilt als "
             "nicht gesetzt, jeder andere Wert wird abgelehnt (Rückgabewert 2).\n"
             "Jede Stufe ergibt dieselben Bytes; ein Fehlerbericht sagt am besten, ob der Fehler auch mit `" +
             std::string(CpuLevelVariable()) + "=" + lowest + "` auftritt."},
        {"ZARVELO_NO_TMPFILE",
         "Gesetzt, schreibt das Programm über eine benannte temporäre Datei, wie auf Dateisystemen ohne "
         "unbenannte; für Tests."},
    };
}

CommandLine Declare()
{
    CommandLine line;
    line.about = "Verschlüsselt eine Datei in eine andere oder entschlüsselt sie zurück, mit ";
    std::vector<std::string> names;
    for (const Algorithm a : kAllAlgorithms) names.emplace_back(AlgorithmName(a));
    line.about += GermanList(names, "oder") + ".";
    line.usage = {"--help | --version"};
    line.options = Options();
    line.ownOptions = {&Declared(line, "help"), &Declared(line, "version")};
    line.commands = Commands(line);
    // To users of age and openssl -o names the output file; here it once
    // named a folder, and "decrypt x.idea -o x.txt" made a folder x.txt/.
    line.retired = {{{"-o", "--output-dir"},
                     "das Ziel steht ohne Option nach der Quelle, einen Zielordner für viele Dateien nennt "
                     "-t ORDNER (--target-directory)"}};
    line.environment = Environment();
    return line;
}

}  // namespace

const Command* CommandLine::FindCommand(std::string_view name) const
{
    const auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

const Option* CommandLine::FindLong(std::string_view longName) const
{
    const auto it =
        std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.longName == longName; });
    return it == options.end() ? nullptr : &*it;
}

const Option* CommandLine::FindShort(char shortName) const
{
    if (shortName == '\0') return nullptr;
    const auto it =
        std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.shortName == shortName; });
    return it == options.end() ? nullptr : &*it;
}

const RetiredOption* CommandLine::FindRetired(std::string_view name) const
{
    for (const RetiredOption& r : retired)
        if (std::find(r.names.begin(), r.names.end(), name) != r.names.end()) return &r;
    return nullptr;
}

const CommandLine& TheCommandLine()
{
    static const CommandLine line = Declare();
    return line;
}

std::string OptionLabel(const Option& option) { return "--" + option.longName; }

std::vector<std::string> ProgramUsage(const CommandLine& line)
{
    std::vector<std::pair<std::string, std::string>> forms;  // form, the commands that have it
    for (const Command& c : line.commands) {
        for (const std::string& form : c.usage) {
            auto it = std::find_if(forms.begin(), forms.end(), [&](const auto& f) { return f.first == form; });
            if (it == forms.end())
                forms.emplace_back(form, c.name);
            else
                it->second += "|" + c.name;
        }
    }
    std::vector<std::string> lines;
    for (const auto& [form, commands] : forms) lines.push_back(std::string(kProgram) + " " + commands + " " + form);
    for (const std::string& form : line.usage) lines.push_back(std::string(kProgram) + " " + form);
    return lines;
}

std::vector<std::string> CommandUsage(const Command& command)
{
    std::vector<std::string> lines;
    for (const std::string& form : command.usage) lines.push_back(std::string(kProgram) + " " + command.name + " " + form);
    return lines;
}

std::vector<const Command*> CommandsTaking(const CommandLine& line, const Option& option)
{
    std::vector<const Command*> taking;
    for (const Command& c : line.commands)
        if (std::any_of(c.options.begin(), c.options.end(), [&](const TakenOption& t) { return t.option == &option; }))
            taking.push_back(&c);
    return taking;
}

std::string PlainText(std::string_view marked)
{
    std::string plain;
    bool literal = false;
    for (const char c : marked) {
        if (c == '`') {
            literal = !literal;
        } else if (c != '*' || literal) {
            plain += c;
        }
    }
    return plain;
}

}  // namespace zarvelo::cli
