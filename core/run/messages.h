#pragma once

#include <string>
#include <string_view>

// The system's own texts, shown as they stand (UTF-8 here; the original held
// them in Windows-1252).
namespace zarvelo::messages {

inline constexpr const char* kStatusWorking = "Bitte haben Sie Geduld...";
inline constexpr const char* kStatusSuccess = "Ausführung war erfolgreich!!!";
inline constexpr const char* kStatusFailure = "Ausführung war NICHT erfolgreich!!!";
inline constexpr const char* kStatusCancelled = "Ausführung wurde abgebrochen.";

inline constexpr const char* kSameFile = "Quelldatei und Zieldatei sind ein und dieselbe Datei.";
inline constexpr const char* kEmptyKey = "Bitte geben Sie einen Schlüssel ein!";
inline constexpr const char* kKeyNotWindows1252 = "Der Schlüssel enthält Zeichen außerhalb von Windows-1252!";

inline constexpr const char* kCaptionError = "Fehler";
inline constexpr const char* kCaptionEncrypt = "Fehler beim Verschlüsseln";
inline constexpr const char* kCaptionDecrypt = "Fehler beim Entschlüsseln";

inline constexpr const char* kSourceNotOpened = "Konnte Quelldatei nicht öffnen!";
inline constexpr const char* kTargetNotOpened = "Konnte Zieldatei nicht öffnen!";
inline constexpr const char* kSourceNotRead = "Konnte Quelldatei nicht lesen!";
inline constexpr const char* kTargetNotWritten = "Konnte Zieldatei nicht schreiben!";
inline constexpr const char* kNotAContainer = "Quelldatei ist keine verschlüsselte Datei!";
inline constexpr const char* kTargetExists = "Die Zieldatei gibt es schon!";
inline constexpr const char* kTargetIsTerminal = "Die Zieldatei ist ein Terminal!";
inline constexpr const char* kTargetOnlyInPlace = "Die Zieldatei lässt sich nur an Ort und Stelle überschreiben!";

// After a failed copy over a target that could be written only in place.
inline std::string KeptResultNote(std::string_view path)
{
    return "Die Zieldatei ist beschädigt; das vollständige Ergebnis liegt in " + std::string(path) + ".";
}

}  // namespace zarvelo::messages
