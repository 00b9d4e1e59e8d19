#include "KorvoWorker.h"

#include <chrono>

namespace {

// How long an idle worker waits before it looks at the stop flag again.
constexpr std::chrono::milliseconds kIdleWait{10};

} // namespace

KorvoWorker::KorvoWorker() : thread_([this] { WorkerLoop(); }) {}

KorvoWorker::~KorvoWorker() {
    Stop();
}

void KorvoWorker::Stop() noexcept {
    stop_ = true;
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void KorvoWorker::Start() {
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread([this] { WorkerLoop(); });
}

void KorvoWorker::WorkerLoop() {
    bool ran = false;
    while (!stop_) {
        if (ran)
            SpinFor(std::chrono::microseconds(200), [this] { return posted_ || stop_; });
        ran = false;
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + kIdleWait;
        while (!taskPresent_ && !stop_ && std::chrono::steady_clock::now() < deadline)
            wake_.wait_until(lock, deadline);
        if (taskPresent_) {
            // The task runs under the lock: a caller posting the next one waits for it.
            task_();
            task_ = nullptr;
            taskPresent_ = false;
            posted_ = false;
            ran = true;
        }
    }
}
