#include "core/work_pool.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace zip_service {

namespace {

// A plain pointer: nothing for the thread's end to destroy.
thread_local WorkerLocals* worker_locals = nullptr;

} // namespace

WorkerLocals& WorkerLocals::current()
{
    if (worker_locals == nullptr) throw std::logic_error("WorkerLocals used outside a pool thread");
    return *worker_locals;
}

std::size_t compression_threads()
{
    // Eight threads keep the work in flight (a piece of at most about 2 MiB
    // per thread, and two more) far below 64 MiB; more cores than that gain
    // little here.
    constexpr std::size_t MAX_THREADS = 8;
    std::size_t cores = std::thread::hardware_concurrency();
    // Tests set the count, so that pieces finish out of order on any machine.
    if (const char* forced = std::getenv("TAVIMOR_TEST_THREADS")) cores = std::strtoul(forced, nullptr, 10);
    return std::clamp<std::size_t>(cores, 1, MAX_THREADS);
}

std::size_t spare_threads()
{
    // The job's own thread reads and writes beside the compression; a few
    // threads more are plenty for work this small.
    constexpr std::size_t MAX_SPARE = 8;
    const std::size_t cores = std::thread::hardware_concurrency();
    const std::size_t busy = compression_threads() + 1;
    return cores > busy ? std::min(cores - busy, MAX_SPARE) : 0;
}

WorkPool::WorkPool(std::size_t threads)
{
    threads = std::max<std::size_t>(threads, 1);
    _threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) _threads.emplace_back([this] { serve(); });
}

WorkPool::~WorkPool()
{
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_all();
    for (std::thread& t : _threads) t.join();
}

void WorkPool::run(std::function<void()> task)
{
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
}

void WorkPool::serve()
{
    WorkerLocals locals;
    worker_locals = &locals;
    struct Reset {
        ~Reset() { worker_locals = nullptr; }
    } reset;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _closing || !_tasks.empty(); });
            if (_tasks.empty()) return;
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        task();
    }
}

} // namespace zip_service
