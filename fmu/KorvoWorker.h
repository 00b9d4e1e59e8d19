#pragma once

// The slave's worker thread. Every engine call is posted to it and waited for, so the
// engine runs on one thread from its start to the freeing of its context, whatever thread
// the FMI master calls from.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

class KorvoWorker {
public:
    // Starts the thread; a thread that cannot be created raises std::system_error.
    KorvoWorker();
    // Stops and joins the thread when it still runs.
    ~KorvoWorker();
    KorvoWorker(const KorvoWorker&) = delete;
    KorvoWorker& operator=(const KorvoWorker&) = delete;

    // Sets the stop flag and joins the thread; an idle worker sees the flag within one
    // 10 ms wait. Does nothing once the thread has ended.
    void Stop() noexcept;
    // Starts the thread again after Stop; does nothing while it runs.
    void Start();
    bool Running() const noexcept { return thread_.joinable(); }

    // Runs call on the worker and gives its result, or raises in the calling thread what
    // it raised. One call at a time: the caller waits for the result before posting again.
    template <class Call>
    std::invoke_result_t<Call&> RunOnWorker(Call&& call);

private:
    void WorkerLoop();
    // Waits a short while, yielding, for a result or a task before blocking on it: the
    // calls of one step follow each other closely, and each sleep costs a wake-up.
    template <class Ready>
    static void SpinFor(std::chrono::microseconds span, Ready&& ready);

    bool taskPresent_ = false;        // guarded by mutex_
    std::atomic<bool> posted_{false}; // taskPresent_, for a look without the lock
    std::atomic<bool> stop_{false};   // written by Stop, read by the worker without the lock
    std::condition_variable wake_;
    std::mutex mutex_;
    std::function<void()> task_; // guarded by mutex_
    std::thread thread_;
};

template <class Call>
std::invoke_result_t<Call&> KorvoWorker::RunOnWorker(Call&& call) {
    using Result = std::invoke_result_t<Call&>;
    auto channel = std::make_shared<std::promise<Result>>();
    std::future<Result> result = channel->get_future();
    {
        // While a task runs the worker holds the lock, so this waits for it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable() || stop_)
            throw std::logic_error("The engine's worker thread has been stopped");
        task_ = [channel, &call]() {
            try {
                if constexpr (std::is_void_v<Result>) {
                    call();
                    channel->set_value();
                } else {
                    channel->set_value(call());
                }
            } catch (...) {
                channel->set_exception(std::current_exception());
            }
        };
        taskPresent_ = true;
        posted_ = true;
    }
    wake_.notify_one();
    SpinFor(std::chrono::microseconds(50),
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

template <class Ready>
void KorvoWorker::SpinFor(std::chrono::microseconds span, Ready&& ready) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!ready() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}
