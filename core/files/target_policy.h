#pragma once

namespace zarvelo {

// What a run may do to its target besides writing a new file. Without
// permission to replace, an existing target is never replaced: not the one
// found when the run starts, and not one that appears while it runs.
struct TargetPolicy {
    bool replace = false;   // an existing file may be replaced
    bool terminal = false;  // a terminal may be written (the run's refusal; devices are written as they are)
    bool inPlace = false;   // a target that can be written only in place may be (its old content then at risk)
    // A symbolic link may be followed that leads nowhere (it would create a
    // file wherever it points), or that lies in a sticky or world-writable
    // folder and belongs neither to us nor to the folder's owner: a link
    // another user planted, which the kernel's protected_symlinks refuses
    // and which our own resolving of links would follow.
    bool anyLink = false;
    bool devices = true;  // a device (by name or by link) may be written
};

}  // namespace zarvelo
