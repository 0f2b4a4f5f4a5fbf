#pragma once

#include <atomic>
#include <string>

#include "core/files/transform_result.h"

namespace zarvelo {

class FileLayer;

// What the source and the target of a transform have in common: the layer
// their calls go through, the reason of the last failure, and the stop that
// ends their waits and loops.
class FileEnd {
public:
    FileEnd(const FileEnd&) = delete;
    FileEnd& operator=(const FileEnd&) = delete;

    // The system's error number of the last failed call, 0 if none failed.
    int error() const { return error_; }
    // True when the last failure was a stop, not a fault of the file.
    bool stopped() const { return stopped_; }
    // Makes the next read or write, or one that a signal interrupts, fail at
    // once; for a run that has failed elsewhere. Any thread may call it.
    void Abort() { aborted_ = true; }

protected:
    // A call that a signal interrupts ends the run when `stop` holds a
    // nonzero value by then, and is taken up again otherwise.
    FileEnd(FileLayer& files, const std::atomic<int>* stop) : files_(files), stop_(stop) {}
    ~FileEnd() = default;

    bool Stopping() const { return aborted_ || (stop_ && stop_->load() != 0); }
    // Forgets the outcome of the last use, for the next Open.
    void Restart();
    // Opens `path` by `open`, one of the layer's opening calls, waiting as a
    // FIFO makes it for the other end. Done with the descriptor in `fd`;
    // `failure` with the reason in error_; or Cancelled when a stop came first.
    TransformResult OpenWaiting(int (FileLayer::*open)(const std::string&), const std::string& path,
                                TransformResult failure, int& fd);

    FileLayer& files_;
    const std::atomic<int>* stop_;
    std::atomic<bool> aborted_{false};
    int error_ = 0;
    bool stopped_ = false;
};

}  // namespace zarvelo
