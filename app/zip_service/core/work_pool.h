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
// The cores compression and the job's own thread leave unused (none on a
// machine of up to nine cores), at most eight: for work that holds next to
// no memory, such as deriving keys.
std::size_t spare_threads();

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
        for (auto& [type, object] : self._objects)
            if (type == std::type_index(typeid(T))) return *static_cast<T*>(object.get());
        auto object = std::make_shared<T>();
        T& result = *object;
        self._objects.emplace_back(std::type_index(typeid(T)), std::move(object));
        return result;
    }

private:
    friend class WorkPool;
    static WorkerLocals& current();
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> _objects;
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
    std::size_t size() const { return _threads.size(); }

private:
    void serve();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    bool _closing = false;
    std::vector<std::thread> _threads;
};

// Work on the pool whose results are taken back in order: at most
// max_in_flight pieces are out at once, and, when max_weight is given, at
// most that much of their weight (the bytes they hold), so that many small
// pieces can be out where only a few large ones may.
template <typename Result>
class OrderedWork {
public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result&)>;

    OrderedWork(WorkPool& pool, std::size_t max_in_flight, std::size_t max_weight = 0)
        : _pool(pool),
          _max_in_flight(max_in_flight < 1 ? 1 : max_in_flight),
          _max_weight(max_weight)
    {
    }
    // After a failure the work still out is waited for, its results dropped.
    ~OrderedWork()
    {
        for (Item& item : _items)
            if (item.result.valid()) item.result.wait();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Runs work on the pool; done gets its result on this thread, after every
    // earlier piece's done.
    void submit(Work work, Done done, std::size_t weight = 0)
    {
        make_room(weight);
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        Item item{task->get_future(), std::move(done), weight};
        _items.push_back(std::move(item));
        _weight += weight;
        _pool.run([task] { (*task)(); });
    }

    // A piece that needs no work: done runs in its turn, with a default result.
    void then(Done done)
    {
        if (_items.empty()) {
            Result nothing{};
            done(nothing);
            return;
        }
        make_room(0);
        _items.push_back(Item{{}, std::move(done), 0});
    }

    void complete_all()
    {
        while (!_items.empty()) complete_oldest();
    }

private:
    struct Item {
        std::future<Result> result;
        Done done;
        std::size_t weight = 0;
    };

    void make_room(std::size_t weight)
    {
        while (!_items.empty() &&
               (_items.size() >= _max_in_flight || (_max_weight > 0 && _weight + weight > _max_weight)))
            complete_oldest();
    }

    void complete_oldest()
    {
        Item item = std::move(_items.front());
        _items.pop_front();
        _weight -= item.weight;
        Result result = item.result.valid() ? item.result.get() : Result{};
        item.done(result);
    }

    WorkPool& _pool;
    std::size_t _max_in_flight;
    std::size_t _max_weight;
    std::size_t _weight = 0;
    std::deque<Item> _items;
};

} // namespace zip_service
