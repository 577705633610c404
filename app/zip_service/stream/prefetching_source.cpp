// Decoding on a helper thread, ahead of the reader.
#include "stream/prefetching_source.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace zip_service {

namespace {

// Four buffers circulate between two threads: fill() takes one from _free, decodes into it and
// queues it in _ready; read(), skip() and borrow() empty the front one and return it. _mutex
// guards both queues, _lent and the end flags, and _changed wakes either side. Only the worker
// reads _inner, and when the caller falls behind, the worker waits for a free buffer, which bounds
// the decoded data held at 4 MiB.
class PrefetchingSource : public ByteSource {
public:
    explicit PrefetchingSource(ByteSource& inner) : _inner(inner)
    {
        for (auto& piece : _pieces) {
            piece.data.reset(new unsigned char[PREFETCH_PIECE_SIZE]);
            _free.push_back(&piece);
        }
        // The thread starts once _free is filled, since it takes its first piece from there.
        _worker = std::thread([this] { fill(); });
    }
    ~PrefetchingSource() override
    {
        {
            std::lock_guard lock(_mutex);
            // Set under the lock so that the worker cannot miss it between testing its condition
            // and going to sleep. The worker looks at it only when it next wants a piece, so
            // join() may wait for a piece still being decoded.
            _stop = true;
        }
        _changed.notify_all();
        _worker.join();
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        return consume(size, [&](const unsigned char* from, std::size_t n, std::size_t done) {
            std::memcpy(buffer + done, from, n);
        });
    }

    std::uint64_t skip(std::uint64_t count) override
    {
        std::uint64_t skipped = 0;
        while (skipped < count) {
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - skipped, SIZE_MAX / 2));
            // Skipped bytes are still decoded, since _inner belongs to the worker; the empty sink
            // just drops them.
            const std::size_t n = consume(step, [](const unsigned char*, std::size_t, std::size_t) {});
            if (n == 0) break;
            skipped += n;
        }
        return skipped;
    }

    bool lends() const override { return true; }

    std::size_t borrow(const unsigned char*& data, std::size_t size) override
    {
        std::unique_lock lock(_mutex);
        // This ends the previous loan, so a borrowed pointer holds only until the next read(),
        // skip() or borrow().
        give_back_lent();
        _changed.wait(lock, [&] { return !_ready.empty() || _finished; });
        if (_ready.empty()) {
            // The failure is thrown once, after the queue has run empty; later calls return 0.
            if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
            return 0;
        }
        Piece* piece = _ready.front();
        // A loan never crosses pieces: with 1,000,000 bytes of a full piece used, a request for
        // 100,000 gets 48,576.
        const std::size_t n = std::min(size, piece->size - piece->offset);
        data = piece->data.get() + piece->offset;
        piece->offset += n;
        if (piece->offset == piece->size) {
            // The caller still reads it: it is filled again only after the next call.
            _ready.pop_front();
            _lent = piece;
        }
        return n;
    }

private:
    // The bytes from offset up to size are still to be handed out.
    struct Piece {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
        std::size_t offset = 0;
    };

    template <typename Sink>
    std::size_t consume(std::size_t size, Sink&& sink)
    {
        std::size_t done = 0;
        std::unique_lock lock(_mutex);
        give_back_lent();
        while (done < size) {
            _changed.wait(lock, [&] { return !_ready.empty() || _finished; });
            if (_ready.empty()) {
                // With bytes already delivered the call returns the short count, and the failure
                // waits for the next call.
                if (done == 0 && _failure) std::rethrow_exception(std::exchange(_failure, nullptr));
                break;
            }
            Piece* piece = _ready.front();
            const std::size_t n = std::min(size - done, piece->size - piece->offset);
            sink(piece->data.get() + piece->offset, n, done);
            piece->offset += n;
            done += n;
            if (piece->offset == piece->size) {
                _ready.pop_front();
                _free.push_back(piece);
                _changed.notify_all();
            }
        }
        return done;
    }

    // The piece last lent out, all of it handed out, back to be filled. With
    // the lock held.
    void give_back_lent()
    {
        if (!_lent) return;
        _free.push_back(std::exchange(_lent, nullptr));
        _changed.notify_all();
    }

    void fill()
    {
        while (true) {
            Piece* piece = nullptr;
            {
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [&] { return !_free.empty() || _stop; });
                if (_stop) return;
                piece = _free.front();
                _free.pop_front();
            }
            std::size_t n = 0;
            std::exception_ptr failure;
            // Decoding runs without the lock, so the reader can drain ready pieces meanwhile; this
            // piece is in neither queue and belongs to this thread.
            try {
                // Not read_full: what came before a failure is handed out first.
                while (n < PREFETCH_PIECE_SIZE) {
                    const std::size_t got = _inner.read(piece->data.get() + n, PREFETCH_PIECE_SIZE - n);
                    if (got == 0) break;
                    n += got;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(_mutex);
            piece->size = n;
            piece->offset = 0;
            // An empty piece must not be queued: borrow() would return 0 for it, which the caller
            // takes as the end, before a failure was reported.
            if (n > 0)
                _ready.push_back(piece);
            else
                _free.push_back(piece);
            // A short piece marks the end. A stream of exactly 2 MiB fills two pieces and needs a
            // third round that reads 0 bytes. The last piece and _finished are published under one
            // lock, so the reader never sees the end without the data before it.
            if (failure || n < PREFETCH_PIECE_SIZE) {
                _failure = failure;
                _finished = true;
                _changed.notify_all();
                return;
            }
            _changed.notify_all();
        }
    }

    static constexpr std::size_t PREFETCH_PIECE_SIZE = 1024 * 1024;

    ByteSource& _inner;
    Piece _pieces[4];
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Piece*> _free;
    std::deque<Piece*> _ready;
    Piece* _lent = nullptr; // handed out by borrow(), neither ready nor free
    bool _finished = false;
    bool _stop = false;
    std::exception_ptr _failure;
    std::thread _worker;
};

} // namespace

std::unique_ptr<ByteSource> make_prefetching(ByteSource& inner)
{
    return std::make_unique<PrefetchingSource>(inner);
}

} // namespace zip_service
