#pragma once

#include <string>

namespace zarvelo {

// The named temporary files that targets are being written to at this
// moment, for a signal handler to remove when the program ends without
// unwinding. An unnamed temporary file goes with the process anyway.
//
// A name is registered before its file is made, so that no instant has a
// file without its entry, and forgotten once the file has gone, has become
// the target, or holds a result that must be kept. Every file being written
// at once has its entry, however many a batch writes.
class RegisteredName {
public:
    RegisteredName() = default;
    // A name too long for the registry is not registered: its file is then
    // removed by the usual clean-up only.
    explicit RegisteredName(const std::string& path);
    ~RegisteredName() { Forget(); }
    RegisteredName(RegisteredName&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    RegisteredName& operator=(RegisteredName&& other) noexcept;
    RegisteredName(const RegisteredName&) = delete;
    RegisteredName& operator=(const RegisteredName&) = delete;

    void Forget();

    // An entry, opaque outside the registry.
    struct Slot;

private:
    Slot* slot_ = nullptr;
};

// Removes the files of every registered name. Safe in a signal handler.
void RemoveNamedTemporaries();

}  // namespace zarvelo
