#include "zip/aes_key_supply.h"

#include <utility>

namespace zip_service {

namespace {

// Keys ready at once, about 100 bytes each. Until the count is known, keys
// are made for as long as the sources are walked: few for a few files, many
// for a large tree, whose walk takes longer.
constexpr std::size_t MAX_READY = 4096;

} // namespace

AesKeySupply::AesKeySupply(crypto::AesStrength strength, std::string_view password, std::size_t threads)
    : _strength(strength),
      _password(password),
      _wanted(MAX_READY)
{
    _threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) _threads.emplace_back([this] { make_keys(); });
}

AesKeySupply::~AesKeySupply()
{
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_all();
    for (std::thread& t : _threads) t.join();
    crypto::wipe(_password.data(), _password.size());
}

void AesKeySupply::expect(std::size_t count)
{
    {
        std::lock_guard lock(_mutex);
        _wanted = count;
    }
    _wake.notify_all();
}

crypto::AesKeys AesKeySupply::take()
{
    {
        std::lock_guard lock(_mutex);
        if (!_ready.empty()) {
            crypto::AesKeys keys = std::move(_ready.front());
            _ready.pop_front();
            _wake.notify_one();
            return keys;
        }
        ++_started;
    }
    return crypto::AesKeys(_strength, crypto::password_bytes(_password));
}

void AesKeySupply::make_keys()
{
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] {
                return _closing || (_started < _wanted && _ready.size() + _making < MAX_READY);
            });
            if (_closing) return;
            ++_started;
            ++_making;
        }
        crypto::AesKeys keys(_strength, crypto::password_bytes(_password));
        std::lock_guard lock(_mutex);
        --_making;
        _ready.push_back(std::move(keys));
    }
}

} // namespace zip_service
