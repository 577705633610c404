// Threads that compress while the job's own thread reads the sources and
// writes the archive. Results come back in the order the work was given, and
// every callback that writes or reports runs on the job's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace zip_service {

// Threads for compression: one per core, at most a few, so that the memory
// held by work in flight stays bounded on any machine.
std::size_t compression_threads();

// What a pool thread keeps from task to task (a compressor and its memory):
// made on first use, destroyed when the thread ends. The objects live in the
// thread's own frame, not in thread_local variables, whose destructors the
// Windows toolchain runs after their storage is already gone.
class WorkerLocals {
public:
    // The calling pool thread's object of type T. Only on a pool thread.
    template <typename T>
    static T& get()
    {
        WorkerLocals& self = current();
        for (auto& [type, object] : self.objects_)
            if (type == std::type_index(typeid(T))) return *static_cast<T*>(object.get());
        auto object = std::make_shared<T>();
        T& result = *object;
        self.objects_.emplace_back(std::type_index(typeid(T)), std::move(object));
        return result;
    }

private:
    friend class WorkPool;
    static WorkerLocals& current();
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> objects_;
};

class WorkPool {
public:
    explicit WorkPool(std::size_t threads);
    // Runs what was given, then ends the threads.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // With one thread, tasks run one after another in the order given.
    void run(std::function<void()> task);
    std::size_t size() const { return threads_.size(); }

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Work on the pool whose results are taken back in order: at most
// max_in_flight pieces are out at once, which bounds the memory they hold.
template <typename Result>
class OrderedWork {
public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result&)>;

    OrderedWork(WorkPool& pool, std::size_t max_in_flight)
        : pool_(pool), max_in_flight_(max_in_flight < 1 ? 1 : max_in_flight) {}
    // After a failure the work still out is waited for, its results dropped.
    ~OrderedWork()
    {
        for (Item& item : items_)
            if (item.result.valid()) item.result.wait();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Runs work on the pool; done gets its result on this thread, after every
    // earlier piece's done.
    void submit(Work work, Done done)
    {
        make_room();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        Item item{task->get_future(), std::move(done)};
        items_.push_back(std::move(item));
        pool_.run([task] { (*task)(); });
    }

    // A piece that needs no work: done runs in its turn, with a default result.
    void then(Done done)
    {
        if (items_.empty()) {
            Result nothing{};
            done(nothing);
            return;
        }
        make_room();
        items_.push_back(Item{{}, std::move(done)});
    }

    void complete_all()
    {
        while (!items_.empty()) complete_oldest();
    }

private:
    struct Item {
        std::future<Result> result;
        Done done;
    };

    void make_room()
    {
        while (items_.size() >= max_in_flight_) complete_oldest();
    }

    void complete_oldest()
    {
        Item item = std::move(items_.front());
        items_.pop_front();
        Result result = item.result.valid() ? item.result.get() : Result{};
        item.done(result);
    }

    WorkPool& pool_;
    std::size_t max_in_flight_;
    std::deque<Item> items_;
};

} // namespace zip_service
