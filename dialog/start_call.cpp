/*
 * Sorts the start arguments into one StartCall and holds the help and version texts.
 * ParseStartCall goes through the words once: the first refusal is kept, but a help or version
 * option further on still replaces it.
 */
#include "dialog/start_call.h"

namespace zarvelo {

StartCall ParseStartCall(const std::vector<std::string>& words)
{
    StartCall call;
    bool options = true;
    for (const std::string& word : words) {
        if (options && word == "--") {
            // Only the first "--" is dropped; after it "--help", or another "--", is taken as a
            // file name.
            options = false;
        } else if (options && (word == "-h" || word == "--help")) {
            return {StartCall::Action::Help, {}, {}};
        } else if (options && word == "--version") {
            return {StartCall::Action::Version, {}, {}};
        } else if (options && word.size() > 1 && word.starts_with('-')) {
            // A lone "-" is too short for this branch and counts as a file name.
            if (call.action == StartCall::Action::Dialog)
                call = {StartCall::Action::Refused, {}, "Unbekannte Option „" + word + "“."};
        } else if (!call.file.empty() && call.action == StartCall::Action::Dialog) {
            // An empty word leaves file empty, so another name may still follow it without a
            // refusal.
            call = {StartCall::Action::Refused, {}, "Zu viele Angaben: erwartet ist höchstens eine DATEI."};
        } else if (call.action == StartCall::Action::Dialog) {
            call.file = word;
        }
    }
    return call;
}

std::string HelpText()
{
    return "Aufruf: zarvelo [DATEI]\n"
           "Öffnet den Dialog, der eine Datei in eine andere verschlüsselt oder sie zurück\n"
           "entschlüsselt, mit Blowfish, DES, GOST, IDEA, Loki91 oder RC4. Eine DATEI steht\n"
           "dann schon als Quelldatei im Dialog.\n"
           "\n"
           "Optionen:\n"
           "  -h, --help     Zeigt diese Hilfe und endet\n"
           "      --version  Zeigt die Version und endet\n"
           "\n"
           "Ohne Fenster arbeitet zarvelo-cli (zarvelo-cli --help zeigt dessen Hilfe).\n";
}

// The literals are joined at compile time, so ZARVELO_VERSION must be a string literal.
std::string VersionText() { return "zarvelo " ZARVELO_VERSION "\n"; }

}  // namespace zarvelo
